/*
 * Loads the server's configuration from the ini files under the application root into the fields
 * of TGlobalVar, decrypting protected values on the way. The table kConfigKeys drives it: an entry
 * names file, section, key, kind and target field, and may add a condition and a follow-up step.
 * IniRefresh walks the table in order, so entries can rely on fields filled further up, and moving
 * one can change the result. The first exception inside that walk ends it and leaves its text in
 * m_lastError. Separately, createServerMutexes creates the server's named mutexes and keeps them
 * until the process ends.
 */
#include "avglobal.h"

#include "errorreport.h"
#include "errors.h"
#include "errortext.h"
#include "inifile.h"
#include "logging.h"
#include "logthread.h"
#include "opensslsetup.h"
#include "platform.h"
#include "roots.h"
#include "servermutex.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

// Starts out null, so it has to be set before anything reads through it.
std::unique_ptr<TGlobalVar> ConfigRecord;

// ---- Protected values ------------------------------------------------------------

namespace {

// Owns one OpenSSL cipher context, so that it is freed on each way out of evpDecrypt, exceptions
// included. The context can be null when OpenSSL cannot allocate it; evpDecrypt checks for that,
// and freeing null is allowed.
struct CipherCtx {
    CipherCtx() {
        // Has to run before the first OpenSSL call.
        prepareOpenSsl();
        ctx = EVP_CIPHER_CTX_new();
    }
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    // A copy would free the same context a second time.
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
    EVP_CIPHER_CTX* ctx = nullptr;
};

// All OpenSSL failures end in this one message. As it never returns, callers need no path of their
// own after it.
[[noreturn]] void cryptoFailure() {
    throw AppError(QStringLiteral("Decryption failed"), "ECryptoError");
}

// Runs one OpenSSL decryption without padding over in.
QByteArray evpDecrypt(const EVP_CIPHER* cipher, const QByteArray& key, const unsigned char* iv,
                      const QByteArray& in) {
    CipherCtx c;
    // The key's length is not passed: OpenSSL reads as many bytes as the cipher wants, 32 for the
    // AES-256 modes used here, so the key must hold at least that many. The iv may be null only
    // for a mode without one, such as ECB.
    if (!c.ctx ||
        EVP_DecryptInit_ex(c.ctx, cipher, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), iv) != 1)
        cryptoFailure();
    // The stored values carry no padding, and with it switched on the last block would be checked
    // for padding bytes and fail. In exchange, ECB and CBC input must be a multiple of 16 bytes;
    // CFB8 takes any length.
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);
    // OpenSSL may ask for up to one block more than the input; 32 spare bytes cover that.
    QByteArray out(in.size() + 32, '\0');
    int n = 0, m = 0;
    if (EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(in.constData()),
                          int(in.size())) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1)
        cryptoFailure();
    // n bytes came from the update and m from the final call, which wrote right behind them; the
    // spare room is cut off.
    out.resize(n + m);
    return out;
}

// The bare block cipher without chaining. DecryptSetting needs it for ciphertext stealing, where
// it does the XOR with the chaining value itself.
QByteArray aesBlockDecrypt(const QByteArray& key, const QByteArray& block) {
    return evpDecrypt(EVP_aes_256_ecb(), key, nullptr, block);
}

// Returns 32 bytes for any pass phrase. One of 16 characters takes the direct way, since 16 * 2 =
// 32 bytes.
QByteArray deriveKey(const QString& passPhrase) {
    // A pass phrase exactly as long as the key (in UTF-16 bytes) is the key itself.
    if (passPhrase.size() * 2 == 32)
        return QByteArray(reinterpret_cast<const char*>(passPhrase.utf16()), 32);
    // SHA-1 gives 20 bytes; written twice they make 40, of which 32 are kept: the whole digest and
    // its first 12 bytes again. Values already stored can be read only while this stays exactly as
    // it is.
    const QByteArray digest =
        QCryptographicHash::hash(passPhrase.toLatin1(), QCryptographicHash::Sha1);
    return QByteArray(digest + digest).left(32);
}

} // namespace

// The Base64 text holds 8 bytes for the initialization vector, then the encrypted body. The body's
// length alone picks the mode: under 16 bytes CFB8, a multiple of 16 plain CBC, otherwise CBC with
// ciphertext stealing. The result always has as many characters as the body has bytes. An empty
// text is returned as empty and is no error.
QString DecryptSetting(const QString& CipherText, const QString& PassPhrase) {
    if (CipherText.isEmpty())
        return QString();
    // Strict decoding: a stray character is refused instead of being skipped, which would shift
    // the bytes after it.
    const auto decoded = QByteArray::fromBase64Encoding(CipherText.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 8 bytes cannot hold the vector's part. Exactly 8 are accepted and give an empty
    // text.
    if (!decoded || decoded.decoded.size() < 8)
        throw AppError(QStringLiteral("Invalid protected value"), "ECryptoError");
    const QByteArray key = deriveKey(PassPhrase);
    const QByteArray& all = decoded.decoded;
    // Only the first half of the vector is stored; the other 8 bytes stay zero.
    unsigned char iv[16] = {};
    std::memcpy(iv, all.constData(), 8);
    const QByteArray body = all.mid(8);
    const qsizetype len = body.size();
    QByteArray plain;
    if (len == 0) {
        plain.clear();
    } else if (len < 16) {
        // CFB8 works byte by byte, so a body of 5 bytes gives 5 bytes without being filled up to a
        // block.
        plain = evpDecrypt(EVP_aes_256_cfb8(), key, iv, body);
    } else if (len % 16 == 0) {
        plain = evpDecrypt(EVP_aes_256_cbc(), key, iv, body);
    } else {
        // Ciphertext stealing: the full blocks before the last full one are
        // plain CBC; then X = E((tail || mix[r..15]) ^ cv) and mix[0..r-1].
        const qsizetype r = len % 16;
        // A body of 40 bytes gives r = 8 and prefix = 16: one plain CBC block, then the full block
        // X, then 8 bytes of mix. With 20 bytes r is 4 and prefix is 0, so X comes first.
        const qsizetype prefix = len - 16 - r;
        // The chaining value for the last two blocks: the vector itself, or the last encrypted
        // block of the prefix when there is one.
        QByteArray cv(reinterpret_cast<const char*>(iv), 16);
        if (prefix > 0) {
            plain = evpDecrypt(EVP_aes_256_cbc(), key, iv, body.left(prefix));
            cv = body.mid(prefix - 16, 16);
        }
        QByteArray x = aesBlockDecrypt(key, body.mid(prefix, 16));
        for (int i = 0; i < 16; ++i)
            x[i] = char(x[i] ^ cv[i]); // tail || mix[r..15]
        // Puts the block mix together again: its first r bytes are stored at the end of the body,
        // the other 16 - r were just recovered from X. With r = 8 that is 8 + 8.
        const QByteArray mix = body.right(r) + x.mid(r);
        QByteArray last = aesBlockDecrypt(key, mix);
        // The same cv as for X: both of the last blocks were chained to the block before them, not
        // to each other.
        for (int i = 0; i < 16; ++i)
            last[i] = char(last[i] ^ cv[i]);
        // The full block comes before the tail in the plain text, although the tail was recovered
        // first. The total is prefix + 16 + r, the body's length again.
        plain += last + x.left(r);
    }
    // One byte becomes one character. The format holds no check value, so a wrong pass phrase
    // shows up as unexpected text rather than as an exception.
    return QString::fromLatin1(plain);
}

// The environment variable wins over the program's settings file; an empty one counts as not set.
QString configPassPhrase() {
    QString env = qEnvironmentVariable("FAXDESK_CONFIG_PASSPHRASE");
    if (!env.isEmpty())
        return env;
    return IniDocument::load(programSettingsPath()).readString(u"CONFIG", u"PassPhrase");
}

// ---- The configuration table -----------------------------------------------------

namespace {

// The kind also fixes which member type the entry's field must have: int for Int, bool for Bool,
// QString for the rest. A mismatch compiles, but std::get in readKey throws when the entry is
// read, and that ends the whole pass.
enum class Kind {
    Text,      // taken as read
    Int,       // integer; a text that does not parse takes the default
    Bool,      // integer, 0 false
    Path,      // AppPath + value + separator
    File,      // AppPath + value
    Upper,     // upper-cased text
    Trimmed,   // text without surrounding blanks
    Protected, // decrypted with the configuration pass phrase
    Format,    // format text whose "%s" receives XMLCOMIP
};

using Field = std::variant<QString TGlobalVar::*, int TGlobalVar::*, bool TGlobalVar::*>;

// One row of the table. The members from textDefault on have defaults, so an entry may stop early;
// one that needs a later member has to spell out those before it.
struct Key {
    const char* file;
    const char* section;
    const char* key;
    Kind kind;
    Field field;
    const char* textDefault = "";
    // Used by Int and Bool only, where a Bool takes anything but 0 as true; the other kinds use
    // textDefault.
    int intDefault = 0;
    // Asked just before the key would be read, with the record as filled so far. Null means the
    // key is read without a condition.
    std::function<bool(const TGlobalVar&)> when = nullptr;
    // Runs after the key is read (derived fields, defaults taken from other fields).
    std::function<void(TGlobalVar&)> after = nullptr;
};

using G = TGlobalVar;

// Holds back most XMLCOM entries while no IP is set. That IP entry must therefore stay above them
// in the table.
bool xmlcomOn(const G& g) {
    return !g.XMLCOMIP.isEmpty();
}

// Every key of every file in reading order.
const Key kConfigKeys[] = {
        {"locals.ini", "LOCALS", "Country", Kind::Text, &G::Country},
        {"locals.ini", "LOCALS", "Time Zone", Kind::Text, &G::TimeZone, "0"},
        {"locals.ini", "LOCALS", "Local Name", Kind::Text, &G::LocalName},
        {"locals.ini", "LOCALS", "Enable SSL", Kind::Bool, &G::EnableSSL},
        {"locals.ini", "LOCALS", "Logout URL", Kind::Text, &G::LogOutURL},
        {"locals.ini", "LOCALS", "Web Time Out URL", Kind::Text, &G::SessionTimeOutURL, "", 0, nullptr, nullptr},
        {"locals.ini", "LOCALS", "Web Time Out Minutes", Kind::Int, &G::SessionTimeOutMinutes, "", 5},
        {"locals.ini", "LOCALS", "User Start URL", Kind::Text, &G::UserStartURL},
        {"locals.ini", "LOCALS", "Company Start URL", Kind::Text, &G::CompanyStartURL},
        {"locals.ini", "LOCALS", "Agent Start URL", Kind::Text, &G::AgentStartURL},
        {"locals.ini", "LOCALS", "Local IP", Kind::Text, &G::LocalIP, "", 0, nullptr,
         [](G& g) {
             // "Enable SSL" stands further up, so its value is known here. HOST becomes
             // "SSL:HOST", and an empty value becomes "SSL:".
             if (g.EnableSSL)
                 g.LocalIP = QStringLiteral("SSL:") + g.LocalIP;
         }},
        {"locals.ini", "LOCALS", "Auto IP", Kind::Bool, &G::AutoIP},
        {"locals.ini", "LOCALS", "Im Secondary Server", Kind::Bool, &G::ImSecondaryServer},
        {"locals.ini", "MAIL", "SMTP Server Name or IP", Kind::Text, &G::EmailConfSMTP},
        {"locals.ini", "MAIL", "SMTP Server Port", Kind::Int, &G::SmtpServerPort, "", 25},
        {"locals.ini", "MAIL", "SMTP User", Kind::Text, &G::SmtpServerUser},
        {"locals.ini", "MAIL", "SMTP Password", Kind::Text, &G::SmtpServerPassword},
        {"locals.ini", "MAIL", "SMTP AuthenticationType", Kind::Int, &G::SmtpAuthType},
        {"locals.ini", "MAIL", "Send Confirmation From Address", Kind::Text, &G::EmailConfFROM},
        {"locals.ini", "MAIL", "Use Agent Email", Kind::Int, &G::UseAgentEmail},
        {"locals.ini", "MAIL", "Send Failed Confirmation To", Kind::Text, &G::FailedConfirmEmail},
        {"locals.ini", "MAIL", "Send Fax Number Deletions To", Kind::Text, &G::CancelFaxNumberEmail},
        {"locals.ini", "MAIL", "Fax To Email Subject", Kind::Text, &G::FaxToEmailSubject, "Fax from: {%ORIGPHONE%}"},
        {"locals.ini", "MAIL", "Voice To Email Subject", Kind::Text, &G::VoiceToEmailSubject,
         "Voice from: {%ORIGPHONE%}"},
        {"locals.ini", "USER INPUT", "Account Length", Kind::Int, &G::AccountNoLen},
        {"locals.ini", "USER INPUT", "Pin Length", Kind::Int, &G::PINLen},
        {"locals.ini", "DIALING", "International", Kind::Text, &G::DialInternational},
        {"locals.ini", "DIALING", "Long Distance", Kind::Text, &G::DialLongDistance},
        {"locals.ini", "DIALING", "Local", Kind::Text, &G::DialLocal},
        {"locals.ini", "DIALING", "DTMF Prefix", Kind::Text, &G::DTMFDigitsPrefix},
        {"locals.ini", "DIALING", "Sufix International", Kind::Text, &G::SufixDialInternational},
        {"locals.ini", "DIALING", "Sufix Long Distance", Kind::Text, &G::SufixDialLongDistance},
        {"locals.ini", "DIALING", "Sufix Local", Kind::Text, &G::SufixDialLocal},
        {"locals.ini", "DIALING", "Area Code", Kind::Text, &G::LocalAreaCode},
        {"locals.ini", "DIALING", "Country Code", Kind::Text, &G::LocalCountryCode},
        {"locals.ini", "DIALING", "Trim Prefix", Kind::Text, &G::TrimPrefix},
        {"locals.ini", "DIALING", "Transform To Local Number Delete", Kind::Int, &G::TransformToLocalNumberDelete},
        {"locals.ini", "DIALING", "Transform To Local Number Add", Kind::Text, &G::TransformToLocalNumberAdd},
        {"locals.ini", "FAXTOFAX", "Number", Kind::Text, &G::FaxToFaxNumber},
        {"locals.ini", "EMAILTOFAX", "Web to Fax", Kind::Bool, &G::WebToFaxAvailable},
        {"locals.ini", "EMAILTOFAX", "Destination Email", Kind::Text, &G::EmailToFaxEmail},
        {"locals.ini", "DATA BASE", "Local", Kind::Text, &G::LocalDatabasePath, "", 0, nullptr,
         [](G& g) {
             // Only the first colon separates: "localhost:C:/db/X.FDB" gives "localhost" and
             // "C:/db/X.FDB", with the drive's colon left in the file part. Without a colon the
             // whole text is the server and the file part is empty.
             const int colon = int(g.LocalDatabasePath.indexOf(u':'));
             g.LocalDatabaseServerOnly = colon < 0 ? g.LocalDatabasePath : g.LocalDatabasePath.left(colon);
             // The file part is cut to 260 characters; LocalDatabasePath itself keeps its full
             // length.
             g.LocalDatabaseFileOnly = colon < 0 ? QString() : g.LocalDatabasePath.mid(colon + 1).left(260);
         }},
        {"locals.ini", "DATA BASE", "Type", Kind::Text, &G::LocalDatabaseServerType, "FB"},
        {"locals.ini", "DATA BASE", "Username", Kind::Text, &G::LocalDBUsername, "root"},
        {"locals.ini", "DATA BASE", "Local Password", Kind::Protected, &G::LocalDBPassword},
        {"locals.ini", "DATA BASE", "Backup App", Kind::Text, &G::LocalDBBackupApp},
        {"locals.ini", "DATA BASE", "Backup Dir", Kind::Text, &G::LocalDBBackupDir},
        {"locals.ini", "DATA BASE", "Backup Time", Kind::Text, &G::LocalDBBackupTime, "3:00 AM"},
        {"locals.ini", "DATA BASE", "KeepCDRforDays", Kind::Int, &G::LocalDBKeepCDRDays, "", 90},
        {"locals.ini", "XMLCOM", "IP", Kind::Text, &G::XMLCOMIP},
        {"locals.ini", "XMLCOM", "DebugDest", Kind::Text, &G::XMLCOMDebugDest, "", 0, xmlcomOn},
        {"locals.ini", "XMLCOM", "Binding", Kind::Format, &G::XMLCOMBinding, "http://%s:60/HttpService.api", 0,
         xmlcomOn},
        {"locals.ini", "XMLCOM", "FailOverGuid", Kind::Text, &G::XMLCOMFailOverGuid, "", 0, xmlcomOn},
        {"locals.ini", "XMLCOM", "FailOverMode", Kind::Text, &G::XMLCOMFailOverMode, "0", 0, xmlcomOn},
        {"locals.ini", "XMLCOM", "Files", Kind::Format, &G::XMLCOMFiles, "https://%s/faxes/", 0, xmlcomOn},
        {"locals.ini", "XMLCOM", "FilesApi", Kind::Format, &G::XMLCOMFilesApi,
         "https://%s/nsps/nsps.aspx?target=queproc", 0, xmlcomOn},
        {"locals.ini", "XMLCOM", "Password", Kind::Protected, &G::XMLCOMPassword, "", 0,
         [](const G& g) { return !g.XMLCOMBinding.isEmpty(); }},
        {"locals.ini", "AmazonS3", "Enabled", Kind::Bool, &G::AmazonS3Enabled},
        {"locals.ini", "AmazonS3", "Key", Kind::Protected, &G::AmazonS3Key, "", 0,
         [](const G& g) { return g.AmazonS3Enabled; }},
        {"locals.ini", "AmazonS3", "Secret", Kind::Protected, &G::AmazonS3Secret, "", 0,
         [](const G& g) { return g.AmazonS3Enabled; }},
        {"locals.ini", "AmazonS3", "Bucket", Kind::Protected, &G::AmazonS3Bucket, "", 0,
         [](const G& g) { return g.AmazonS3Enabled; }},
        {"locals.ini", "AmazonS3", "StorageEndpoint", Kind::Text, &G::AmazonS3StorageEndpoint, "", 0,
         [](const G& g) { return g.AmazonS3Enabled; }},
        {"locals.ini", "AmazonSNS", "Enabled", Kind::Bool, &G::AmazonSNSEnabled},
        {"locals.ini", "AmazonSNS", "Key", Kind::Protected, &G::AmazonSNSKey, "", 0,
         [](const G& g) { return g.AmazonSNSEnabled; }},
        {"locals.ini", "AmazonSNS", "Secret", Kind::Protected, &G::AmazonSNSSecret, "", 0,
         [](const G& g) { return g.AmazonSNSEnabled; }},
        {"locals.ini", "AmazonSNS", "Topic", Kind::Text, &G::AmazonSNSTopic, "", 0,
         [](const G& g) { return g.AmazonSNSEnabled; }},
        {"locals.ini", "Alarm", "Disks", Kind::Upper, &G::DisksToWatch, "C"},
        {"locals.ini", "Alarm", "MinFreePercent", Kind::Int, &G::DisksMinFreePercent, "", 10},
        {"locals.ini", "ORVANDELATA", "ServerIP", Kind::Text, &G::ATAServerIP},
        {"locals.ini", "ORVANDELATA", "ServerPort", Kind::Int, &G::ATAServerPort, "", 443},
        {"channels.ini", "CHANNELS", "To Send", Kind::Int, &G::SendChannelsNo},
        {"settings.ini", "TCPIP", "Connection TO", Kind::Int, &G::ConnectTimeOut, "", 60000},
        {"settings.ini", "TCPIP", "Read From Connection TO", Kind::Int, &G::ReadFromConnectionTimeOut, "", 240000},
        {"settings.ini", "TCPIP", "Server Time Out Minutes", Kind::Int, &G::ServerTimeOutMin, "", 10},
        {"settings.ini", "WEBAPPLICATION", "Port", Kind::Int, &G::WebPort, "", 80},
        {"settings.ini", "WEBAPPLICATION", "SSL Port", Kind::Int, &G::SSLPort},
        {"settings.ini", "SOAPAPI", "SSL Enabled", Kind::Int, &G::SOAPSSL},
        {"settings.ini", "SOAPAPI", "Port", Kind::Int, &G::SOAPPort, "", 8888},
        {"settings.ini", "PATHS", "API Fax Receive Root Path", Kind::Path, &G::ApiReceiveRoot, "in-fax"},
        {"settings.ini", "PATHS", "API Fax Send Root Path", Kind::Path, &G::ApiSendRoot, "out-fax"},
        {"settings.ini", "PATHS", "ATA Root Path", Kind::Path, &G::ATARoot, "ataserver\\ROOT"},
        {"settings.ini", "PATHS", "ATA Fax Receive Root Path", Kind::Path, &G::ATAReceiveRoot,
         "ataserver\\ROOT\\QUEUE\\RECEIVE"},
        {"settings.ini", "PATHS", "ATA Fax Send Root Path", Kind::Path, &G::ATASendRoot, "ataserver\\ROOT\\QUEUE\\SEND"},
        {"settings.ini", "PATHS", "ATA Status Path", Kind::Path, &G::ATAStatus, "ataserver\\ROOT\\STATUS"},
        {"settings.ini", "PATHS", "ATAFirmware", Kind::Trimmed, &G::ATAFirmware},
        {"settings.ini", "PATHS", "Fax Queue Root Path", Kind::Path, &G::QueueRoot, "queue-fax"},
        {"settings.ini", "PATHS", "Net Receive Root Path", Kind::Path, &G::NetReceiveRoot, "net-fax"},
        {"settings.ini", "PATHS", "Local Images Root Path", Kind::Path, &G::ImagesDir, "images"},
        {"settings.ini", "PATHS", "Error Root Path", Kind::Path, &G::ErrorDir, "error"},
        {"settings.ini", "PATHS", "Log Root Path", Kind::Path, &G::LogDir, "log", 0, nullptr,
         [](G& g) { g.TempDir = g.AppPath + QStringLiteral("httpd/wwwroot/Files/temp/"); }},
        {"settings.ini", "PATHS", "DIB Root Path", Kind::Path, &G::DibDir, "dib"},
        {"settings.ini", "PATHS", "Outbox Path", Kind::Path, &G::EmailOutbox},
        {"settings.ini", "PATHS", "Outbox Images Path", Kind::Path, &G::EmailOutboxImages},
        {"settings.ini", "PATHS", "Sent Path", Kind::Path, &G::EmailSent},
        {"settings.ini", "PATHS", "Failed Path", Kind::Path, &G::EmailFailed},
        {"settings.ini", "IMAGE CONVERT", "Image Magick", Kind::Text, &G::ImageConvertApp},
        {"settings.ini", "FAX APPLICATION", "Max Seconds For One Page", Kind::Int, &G::MaxSecondsPerPage, "", 6},
        {"settings.ini", "FAX APPLICATION", "Page Seconds For Local Delivery", Kind::Int,
         &G::PageSecondsForLocalDelivery, "", 60},
        {"settings.ini", "FAX APPLICATION", "Max Seconds For Inbound Fax", Kind::Int, &G::MaxSecondsForInboundFax},
        {"settings.ini", "FAX APPLICATION", "Delta Time For Each Fax", Kind::Int, &G::DeltaTimePerFax, "", 6},
        {"settings.ini", "FAX APPLICATION", "Delete Images After Days", Kind::Int, &G::DeleteImagesAfterDays, "", 31},
        {"settings.ini", "SYSTEM", "D 100", Kind::Int, &G::OrvandelTime, "", 10},
        {"settings.ini", "FAX CONFIRMATION", "Confirmation Retrys", Kind::Int, &G::ConfirmationRetyNo, "", 4},
        {"settings.ini", "FAX CONFIRMATION", "Font Size", Kind::Int, &G::ConfirmationFontSize, "", 14},
        {"settings.ini", "FAX CONFIRMATION", "Font Name", Kind::Text, &G::ConfirmationFontName, "Verdana"},
        {"settings.ini", "CENTRAL SERVER", "IP", Kind::Text, &G::CentralIP},
        {"settings.ini", "CENTRAL SERVER", "Path", Kind::Text, &G::CentralPath},
        {"settings.ini", "SSL", "SSLPassword", Kind::Protected, &G::SSLPassword, "", 0,
         [](const G& g) { return g.EnableSSL; }},
        {"settings.ini", "SSL", "RootCertFile", Kind::File, &G::RootCertFile, "", 0,
         [](const G& g) { return g.EnableSSL; }},
        {"settings.ini", "SSL", "CertFile", Kind::File, &G::CertFile, "", 0, [](const G& g) { return g.EnableSSL; }},
        {"settings.ini", "SSL", "KeyFile", Kind::File, &G::KeyFile, "", 0, [](const G& g) { return g.EnableSSL; }},
        {"settings.ini", "SYSTEM", "Max In Threads", Kind::Int, &G::ThreadsMaxIn, "", 20},
        {"settings.ini", "SYSTEM", "Max Out Threads", Kind::Int, &G::ThreadsMaxOut, "", 2},
        {"settings.ini", "SYSTEM", "Max Faxes Per Channel", Kind::Int, &G::MaxFaxesPerChannel, "", 10, nullptr,
         [](G& g) {
             // These two have no keys of their own. Setting them in this step gives them their
             // values again after each clear().
             g.ThreadsMaxF2EIn = 20;
             g.ThreadsMaxF2FIn = 20;
         }},
        {"settings.ini", "LOG", "Do Debug Log", Kind::Bool, &G::doLog},
        {"settings.ini", "FAXBOARD", "Type", Kind::Int, &G::FaxBoardType, "", 1},
        {"settings.ini", "FAXBOARD", "Send Line Device", Kind::Int, &G::LineDeviceSendFax},
        {"settings.ini", "FAXBOARD", "Receive Line Device", Kind::Int, &G::LineDeviceReceiveFax},
        {"settings.ini", "FAXBOARD", "Voice Record Max Time", Kind::Int, &G::VoiceRecordMaxTime, "", 150},
        {"settings.ini", "FAXBOARD", "Server Supports Voice", Kind::Int, &G::ServerSupportsVoice},
        {"settings.ini", "FAXBOARD", "Caller ID", Kind::Text, &G::LocalNumber},
        {"settings.ini", "DIVAS", "Diva Max Speed", Kind::Int, &G::DivaMaxSpeed},
        {"settings.ini", "GAMMA", "Maximum digits", Kind::Int, &G::input_maxd, "", 30},
        {"settings.ini", "GAMMA", "Timeout initial", Kind::Int, &G::input_to_init, "", 5},
        {"settings.ini", "GAMMA", "Timeout interdigit", Kind::Int, &G::input_to_between, "", 5},
        {"settings.ini", "GAMMA", "Timeout elapsed", Kind::Int, &G::input_to_total, "", 30},
        {"settings.ini", "GAMMA", "Calling tone detect", Kind::Int, &G::input_call_tone, "", 500},
        {"settings.ini", "GAMMA", "Tone frequency 1", Kind::Int, &G::tones_freq1, "", 440},
        {"settings.ini", "GAMMA", "Tone amplitude 1", Kind::Int, &G::tones_amp1, "", 46},
        {"settings.ini", "GAMMA", "Tone frequency 2", Kind::Int, &G::tones_freq2},
        {"settings.ini", "GAMMA", "Tone amplitude 2", Kind::Int, &G::tones_amp2},
        {"settings.ini", "GAMMA", "Tone duration", Kind::Int, &G::tones_durt, "", 1000},
        {"offramp.ini", "SETTINGS", "Enabled", Kind::Bool, &G::OFFRampEnable},
        {"offramp.ini", "PATH", "Request", Kind::Text, &G::OFFReq},
        {"offramp.ini", "PATH", "Data", Kind::Text, &G::OFFData},
        {"offramp.ini", "PATH", "Response", Kind::Text, &G::OFFResponse},
        {"onramp.ini", "SETTINGS", "Enabled", Kind::Bool, &G::OnRampEnable},
        {"onramp.ini", "PATH", "Request", Kind::Text, &G::OnReq},
        {"onramp.ini", "PATH", "Data", Kind::Text, &G::OnData},
        {"onramp.ini", "PATH", "Response", Kind::Text, &G::OnResponse},
};

// Files read only when they exist; the others read as empty when missing.
bool isOptionalFile(const QString& file) {
    // When one of these is missing, its entries are passed over entirely, so neither table
    // defaults nor follow-up steps apply to them.
    return file == QLatin1String("offramp.ini") || file == QLatin1String("onramp.ini");
}

// Joins AppPath and a relative value; path values may use either separator,
// and come out with '/' (a separator on every system, as in every root).
QString joinPath(const QString& appPath, QString value) {
    // appPath must already end in a separator, as the constructor sees to. Under "/srv/fax/", the
    // value "ataserver\ROOT" gives "/srv/fax/ataserver/ROOT", while an empty value gives the root
    // folder itself.
    value.replace(u'\\', u'/');
    return appPath + value;
}

// The format rule of the server programs: "%s" takes the argument, "%%" is a
// percent sign; any other directive, or a second "%s", makes the text invalid.
QString formatWith(const QString& format, const QString& arg) {
    QString out;
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        // A percent sign at the very end is paired with a null character, which matches no
        // directive and so ends in the exception.
        const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
        if (next == u'%') {
            out += u'%';
        } else if ((next == u's' || next == u'S') && !used) {
            out += arg;
            used = true;
        } else {
            throw AppError(
                QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format),
                "EConvertError");
        }
        // Steps over the directive's letter; the loop's own increment steps over the percent sign.
        ++i;
    }
    return out;
}

// Protected values, decrypted with the configuration pass phrase; without one
// they stay empty, and that is said once.
struct ProtectedValues {
    QString passPhrase;
    // The object lives for one IniRefresh, so the warning can appear once per refresh, not once
    // per process.
    bool warned = false;

    QString plain(const QString& cipher) {
        // An empty value passes through here even without a pass phrase and comes back empty, so
        // the warning is kept for values that really are lost.
        if (cipher.isEmpty() || !passPhrase.isEmpty())
            return DecryptSetting(cipher, passPhrase);
        if (!warned)
            qCWarning(lcConfig)
                << "no pass phrase for protected configuration values; they stay empty";
        warned = true;
        // A missing pass phrase does not stop the reading. A value that cannot be decrypted with
        // the given phrase is different: DecryptSetting throws, and the refresh ends there.
        return {};
    }
};

// Reads one key as its kind says and stores it in its field.
void readKey(G& g, const IniDocument& doc, const Key& k, const QString& textDefault,
             ProtectedValues& protectedValues) {
    // The text default comes in as a parameter instead of from k, because IniRefresh replaces it
    // for some keys. The integer default is taken from the table.
    const QString section = QString::fromLatin1(k.section), key = QString::fromLatin1(k.key);
    // Both helpers run only when a case calls them, so Int and Bool entries never touch the text
    // or the QString member.
    const auto text = [&] { return doc.readString(section, key, textDefault); };
    const auto field = [&]() -> QString& { return g.*std::get<QString G::*>(k.field); };
    switch (k.kind) {
    case Kind::Int:
        g.*std::get<int G::*>(k.field) = doc.readInteger(section, key, k.intDefault);
        break;
    case Kind::Bool:
        g.*std::get<bool G::*>(k.field) = doc.readBool(section, key, k.intDefault != 0);
        break;
    case Kind::Text:
        field() = text();
        break;
    case Kind::Upper:
        field() = text().toUpper();
        break;
    case Kind::Trimmed:
        field() = text().trimmed();
        break;
    case Kind::Path:
        // The separator is added after joining, so that a file name can be appended directly.
        // Defaults go the same way: "in-fax" becomes a folder below AppPath.
        field() = withTrailingSeparator(joinPath(g.AppPath, text()));
        break;
    case Kind::File:
        field() = joinPath(g.AppPath, text());
        break;
    case Kind::Format:
        // XMLCOMIP must have been read by now; the Format entries stand below it and are skipped
        // while it is empty.
        field() = formatWith(text(), g.XMLCOMIP);
        break;
    case Kind::Protected:
        field() = protectedValues.plain(text());
        break;
    }
}

} // namespace

// Reads the files at once. Failures while walking the table are not thrown to the creator but left
// in m_lastError. The separator is added here because the rest of the code appends to AppPath
// directly.
TGlobalVar::TGlobalVar(const QString& FilePath) : AppPath(withTrailingSeparator(FilePath)) {
    IniRefresh();
}

// Assigning a fresh object puts the fields back to their initial values, with only the root
// carried over. It must use the constructor with the null tag: the public one calls IniRefresh,
// which calls clear() again, without end.
void TGlobalVar::clear() {
    const QString app = AppPath;
    *this = TGlobalVar(std::nullptr_t{}, app);
}

// Sets the root and reads nothing. The path is taken as it is, since it comes from an AppPath that
// already has its separator.
TGlobalVar::TGlobalVar(std::nullptr_t, const QString& appPath) : AppPath(appPath) {}

// Can be called again to reload. The record is emptied first, so no value from an earlier load
// survives, even if this one stops halfway.
void TGlobalVar::IniRefresh() {
    clear();
    m_lastError.clear();
    // Defaults that depend on the root.
    const QString dbDefault =
        QStringLiteral("localhost:") + AppPath + QStringLiteral("db/FAXSERVERDATA.FDB");
    // Fetched once for the whole pass and outside the try block: an exception from here goes to
    // the caller, not into m_lastError.
    ProtectedValues protectedValues{configPassPhrase()};

    QString currentFile;
    IniDocument doc;
    bool fileExists = false;
    try {
        for (const Key& k : kConfigKeys) {
            const QString file = QString::fromLatin1(k.file);
            // A file is loaded when its name first differs from the entry before, so entries of
            // one file should stay together; scattered ones would make it load again. The empty
            // start value makes the first entry load its file.
            if (file != currentFile) {
                currentFile = file;
                const QString path = AppPath + QStringLiteral("ini/") + file;
                fileExists = QFileInfo::exists(path);
                // A missing file becomes an empty document, from which the keys take their
                // defaults.
                doc = fileExists ? IniDocument::loadStrict(path) : IniDocument();
            }
            if (isOptionalFile(file) && !fileExists)
                continue;
            // A skipped key gets neither its table default nor its follow-up step: with XMLCOMIP
            // empty, XMLCOMFailOverMode keeps its initial value instead of receiving "0".
            if (k.when && !k.when(*this))
                continue;
            QString textDefault = QString::fromLatin1(k.textDefault);
            // Two defaults are known only at run time. The comparison finds the entry by its
            // member pointer, not by its key name. LogOutURL is already filled, as its entry
            // stands higher in the table.
            if (k.field == Field(&G::SessionTimeOutURL))
                textDefault = LogOutURL;
            else if (k.field == Field(&G::LocalDatabasePath))
                textDefault = dbDefault;
            readKey(*this, doc, k, textDefault, protectedValues);
            // Runs whether the key was found in the file or took its default.
            if (k.after)
                k.after(*this);
        }
    } catch (const std::exception& e) {
        // Nothing is thrown on. Entries before the failing one keep what was read, and those after
        // it keep their cleared values, so a caller has to look at m_lastError to know whether the
        // record is complete.
        m_lastError = errorText(e);
        qCWarning(lcConfig) << "server configuration reading stopped:" << m_lastError;
        SendFaxLog(QStringLiteral(".err"),
                   QStringLiteral("ERROR (avglobal refresh): ") + m_lastError);
    }
}

// ---- Start-up ----------------------------------------------------------------------

namespace {

// Created at the first call and destroyed at process exit, which keeps the mutexes in existence as
// long as the program runs. The vector holds pointers, so growing it does not move the mutex
// objects.
std::vector<std::unique_ptr<platform::ServerMutex>>& serverMutexes() {
    static std::vector<std::unique_ptr<platform::ServerMutex>> mutexes;
    return mutexes;
}

} // namespace

// Meant to be called once at start-up: a second call would add another pair of objects for the
// same two names.
void createServerMutexes() {
    for (const char* name : {kServerMutexName, kServerLogMutexName})
        serverMutexes().push_back(std::make_unique<platform::ServerMutex>(name));
}

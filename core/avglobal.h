#pragma once
// The configuration record of the fax server installation this program
// belongs to, read from the installation's ini files below ServerRoot, and the
// start-up work that goes with it (the two server mutexes, the configuration
// record, the error report folder).
//
// Files, in reading order: AppPath "ini/" + locals.ini, channels.ini,
// settings.ini, then offramp.ini and onramp.ini when they exist. Every key, its
// field, type and default is listed once, in the table in avglobal.cpp.
// The first error (a file that exists but cannot be read, a protected value
// that does not decrypt, a format text that is not valid) stops the reading:
// the fields read so far keep their values, the rest keep their defaults of
// empty, 0 or false, and the error goes out as a log line.

#include <QString>

#include <cstddef>
#include <memory>

class TGlobalVar {
public:
    // Sets AppPath (a separator is appended when missing) and reads the files.
    explicit TGlobalVar(const QString& FilePath);
    // Re-reads every configuration file into the fields.
    void IniRefresh();
    // The text of the error that stopped the last reading; empty when none.
    const QString& lastError() const { return m_lastError; }

    QString AppPath;

    // locals.ini [LOCALS]
    QString Country, TimeZone, LocalName;
    bool EnableSSL = false;
    QString LogOutURL, SessionTimeOutURL;
    int SessionTimeOutMinutes = 0;
    QString UserStartURL, CompanyStartURL, AgentStartURL, LocalIP;
    bool AutoIP = false, ImSecondaryServer = false;
    // [MAIL]
    QString EmailConfSMTP;
    int SmtpServerPort = 0;
    QString SmtpServerUser, SmtpServerPassword;
    int SmtpAuthType = 0;
    QString EmailConfFROM;
    int UseAgentEmail = 0;
    QString FailedConfirmEmail, CancelFaxNumberEmail, FaxToEmailSubject, VoiceToEmailSubject;
    // [USER INPUT]
    int AccountNoLen = 0, PINLen = 0;
    // [DIALING]
    QString DialInternational, DialLongDistance, DialLocal, DTMFDigitsPrefix,
        SufixDialInternational, SufixDialLongDistance, SufixDialLocal, LocalAreaCode,
        LocalCountryCode, TrimPrefix;
    int TransformToLocalNumberDelete = 0;
    QString TransformToLocalNumberAdd;
    // [FAXTOFAX], [EMAILTOFAX]
    QString FaxToFaxNumber;
    bool WebToFaxAvailable = false;
    QString EmailToFaxEmail;
    // [DATA BASE]
    QString LocalDatabasePath, LocalDatabaseServerOnly, LocalDatabaseFileOnly,
        LocalDatabaseServerType, LocalDBUsername, LocalDBPassword, LocalDBBackupApp,
        LocalDBBackupDir, LocalDBBackupTime;
    int LocalDBKeepCDRDays = 0;
    // [XMLCOM]
    QString XMLCOMIP, XMLCOMDebugDest, XMLCOMBinding, XMLCOMFailOverGuid, XMLCOMFailOverMode,
        XMLCOMFiles, XMLCOMFilesApi, XMLCOMPassword;
    // [AmazonS3], [AmazonSNS]
    bool AmazonS3Enabled = false;
    QString AmazonS3Key, AmazonS3Secret, AmazonS3Bucket, AmazonS3StorageEndpoint;
    bool AmazonSNSEnabled = false;
    QString AmazonSNSKey, AmazonSNSSecret, AmazonSNSTopic;
    // [Alarm], [ORVANDELATA]
    QString DisksToWatch;
    int DisksMinFreePercent = 0;
    QString ATAServerIP;
    int ATAServerPort = 0;
    // channels.ini [CHANNELS]
    int SendChannelsNo = 0;
    // settings.ini [TCPIP], [WEBAPPLICATION], [SOAPAPI]
    int ConnectTimeOut = 0, ReadFromConnectionTimeOut = 0, ServerTimeOutMin = 0;
    int WebPort = 0, SSLPort = 0;
    int SOAPSSL = 0, SOAPPort = 0;
    // [PATHS]
    QString ApiReceiveRoot, ApiSendRoot, ATARoot, ATAReceiveRoot, ATASendRoot, ATAStatus,
        ATAFirmware, QueueRoot, NetReceiveRoot, ImagesDir, ErrorDir, LogDir, TempDir, DibDir,
        EmailOutbox, EmailOutboxImages, EmailSent, EmailFailed;
    // [IMAGE CONVERT], [FAX APPLICATION]
    QString ImageConvertApp;
    int MaxSecondsPerPage = 0, PageSecondsForLocalDelivery = 0, MaxSecondsForInboundFax = 0,
        DeltaTimePerFax = 0, DeleteImagesAfterDays = 0;
    // [SYSTEM], [FAX CONFIRMATION], [CENTRAL SERVER], [SSL]
    int OrvandelTime = 0;
    int ConfirmationRetyNo = 0, ConfirmationFontSize = 0;
    QString ConfirmationFontName;
    QString CentralIP, CentralPath;
    QString SSLPassword, RootCertFile, CertFile, KeyFile;
    int ThreadsMaxIn = 0, ThreadsMaxOut = 0, MaxFaxesPerChannel = 0, ThreadsMaxF2EIn = 0,
        ThreadsMaxF2FIn = 0;
    // [LOG], [FAXBOARD], [DIVAS], [GAMMA]
    bool doLog = false;
    int FaxBoardType = 0, LineDeviceSendFax = 0, LineDeviceReceiveFax = 0, VoiceRecordMaxTime = 0,
        ServerSupportsVoice = 0;
    QString LocalNumber;
    int DivaMaxSpeed = 0;
    int input_maxd = 0, input_to_init = 0, input_to_between = 0, input_to_total = 0,
        input_call_tone = 0, tones_freq1 = 0, tones_amp1 = 0, tones_freq2 = 0, tones_amp2 = 0,
        tones_durt = 0;
    // offramp.ini, onramp.ini
    bool OFFRampEnable = false;
    QString OFFReq, OFFData, OFFResponse;
    bool OnRampEnable = false;
    QString OnReq, OnData, OnResponse;

private:
    // An empty record on a root, without reading anything.
    TGlobalVar(std::nullptr_t, const QString& appPath);
    void clear();
    QString m_lastError;
};

// The process's configuration record; null before start-up made it.
extern std::unique_ptr<TGlobalVar> ConfigRecord;

// Decodes a protected configuration value: Base64, then AES-256 (CBC with the
// conventions of the server programs' cryptographic library: SHA-1-derived key,
// an 8-byte nonce before the body, ciphertext stealing for a partial last
// block, CFB-8 for bodies shorter than one block). Throws AppError for a text
// that is not valid Base64 or too short to hold the nonce.
QString DecryptSetting(const QString& CipherText, const QString& PassPhrase);

// The pass phrase of protected configuration values: the environment variable
// FAXDESK_CONFIG_PASSPHRASE, else the program settings file (ProgramFolder
// "ini/params.ini") [CONFIG] "PassPhrase"; empty when neither is set, in which
// case protected values are left empty.
QString configPassPhrase();

// Start-up work of the server configuration. The program entry runs it
// through serverhooks.h: StartServerServices() creates the two shared server
// mutexes (createServerMutexes); CreateServerConfiguration(ServerRoot()) makes
// ConfigRecord and sends error reports to its ErrorDir. (An AppError records
// the stack where it is made: nothing to switch on for that.)
void createServerMutexes();

// Names of the two mutexes shared with the server programs.
inline constexpr const char* kServerMutexName = "Orvandel.Fax server mutex";
inline constexpr const char* kServerLogMutexName = "Orvandel.Fax server log mutex";

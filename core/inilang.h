#pragma once
// Interface translation and the one-call ini routines.
//
// The optional file ProgramFolder "translation.ini" replaces window texts (one
// section per window, keys "<Window>.<Component>.Caption|Hint|lines[i]|items[i]")
// and message texts (section "Misc", key = message key, "*|*" = line break).
// Windows load it afresh at every show (see core/ui/translateforms.h); message
// lookups use what the most recent window show loaded.

#include "inifile.h"

#include <QString>
#include <memory>

// ---- One-call ini routines: open the file, read or write one key, close. ----

// The value stored there; empty when the file, section or key is missing.
QString IniReadString(const QString& fileName, const QString& section, const QString& key);
// The integer stored there (decimal, "$" or "0x" hexadecimal); 0 when missing or
// not an integer.
int IniReadInteger(const QString& fileName, const QString& section, const QString& key);
// Stores a value, creating the file, section and key when missing.
// Throws AppError("Unable to write to <path>") when the file cannot be written.
void IniWriteString(const QString& fileName, const QString& section, const QString& key,
                    const QString& value);
void IniWriteInteger(const QString& fileName, const QString& section, const QString& key,
                     int value);

// ---- Translation document ----------------------------------------------------

using TranslationDocument = std::shared_ptr<const IniDocument>;

// Reads ProgramFolder + fileName when it exists; null otherwise.
TranslationDocument OpenTranslation(const QString& fileName);
// The document loaded at the most recent window show (null: none).
TranslationDocument CurrentTranslation();
// Replaces the current document (the previous one is released).
void SetCurrentTranslation(TranslationDocument document);

// ---- Messages --------------------------------------------------------------------

// A message key with its built-in English text.
struct MessageKey {
    const char* key;
    const char* defaultText;
};

// The message lookup: the translated text of Key in section "Misc" of the
// current translation, with "*|*" turned into CR LF; DefaultText when there is
// no translation or no non-empty value.
QString TranslatedMessage(const QString& defaultText, const QString& key);
QString TranslatedMessage(const MessageKey& message);

// The table of message keys and their default texts.
namespace Msg {
inline constexpr MessageKey CannotConnect{
    "CannotConnect", "Cannot connect to the server.\r\nPlease confirm your PC is connected to the "
                     "internet\r\nand you do not have a firewall issue."};
inline constexpr MessageKey NotAuthorized{
    "NotAuthorized",
    "User not authorized!\r\nPlease check your configuration or contact the support."};
inline constexpr MessageKey CheckEmail1{
    "CheckEmail1", "Please check your e-mail or web reporting for fax status."};
inline constexpr MessageKey CheckEmail2{
    "CheckEmail2",
    "Please check your e-mail in few minutes or stay\r\nconnected to the Internet for "
    "Real-Time confirmation."};
inline constexpr MessageKey BroadcastNotice{
    "BroadcastNotice",
    "NOTICE: If you do not have a Broadcast account, you are limited\r\nto sending "
    "to only 10 destinations at a time."};
inline constexpr MessageKey EnterDestination{"EnterDestination",
                                             "You have to enter a destination number first."};
// The Send Fax dialog's text ends with a full stop, the address book's does not;
// one translation value serves both.
inline constexpr MessageKey OnlyNumbers{"OnlyNumbers", "You can use only numbers in number field."};
inline constexpr MessageKey OnlyNumbersNoStop{"OnlyNumbers",
                                              "You can use only numbers in number field"};
inline constexpr MessageKey EnterNumber{"EnterNumber", "You have to enter a number first."};
inline constexpr MessageKey FillAuthorization{
    "FillAuthorization", "You have to fill your authorization informations first"};
inline constexpr MessageKey MakeSelection{"MakeSelection", "Please make a selection first"};
inline constexpr MessageKey DeleteRows{"DeleteRows", "Delete all rows?"};
inline constexpr MessageKey DeleteFax{"DeleteFax", "Delete this fax?"};
inline constexpr MessageKey CloseApplication{
    "CloseApplication", "If you close this application you will not be able to send any "
                        "\r\nfaxes. \r\nAre you sure you want to close this application?"};
// Contacts taken in from a CSV or vCard file, and the address book's export.
inline constexpr MessageKey ImportNoFaxColumn{
    "ImportNoFaxColumn", "The file has no fax number column.\r\nIts first line must name the "
                         "columns, one of them \"Fax\" (or \"Telefax\", \"Télécopie\", "
                         "\"Número de fax\")."};
inline constexpr MessageKey ImportNothing{"ImportNothing", "The file holds no contacts."};
inline constexpr MessageKey ImportSummary{"ImportSummary",
                                          "%1 contacts will be added, %2 rows are skipped."};
inline constexpr MessageKey ImportSkipNoFax{"ImportSkipNoFax", "no fax number"};
inline constexpr MessageKey ImportSkipNotDigits{"ImportSkipNotDigits", "fax number not all digits"};
inline constexpr MessageKey ImportSkipInBook{"ImportSkipInBook", "already in the address book"};
inline constexpr MessageKey ImportSkipRepeated{"ImportSkipRepeated", "repeated in the file"};
inline constexpr MessageKey ImportSkipSeparator{"ImportSkipSeparator",
                                                "holds the characters \"$@#\""};
inline constexpr MessageKey ImportSkipNotEncodable{"ImportSkipNotEncodable",
                                                   "characters the address book cannot store"};
inline constexpr MessageKey ImportSkipTooLong{"ImportSkipTooLong", "a field over 1000 characters"};
inline constexpr MessageKey ImportSkipUnfinished{"ImportSkipUnfinished",
                                                 "cut off: a quote or card not closed"};
inline constexpr MessageKey ExportNoSelection{"ExportNoSelection",
                                              "Select the contacts for the broadcast list first."};
inline constexpr MessageKey ExportLeftOut{
    "ExportLeftOut", "%1 contacts written; %2 without a fax number of digits were left out."};
} // namespace Msg

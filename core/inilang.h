/*
 * Turns message keys into the texts the user sees, and gives one-call access to single ini values.
 * A caller hands an entry of Msg to TranslatedMessage, which looks its key up in the current
 * translation and falls back to the English text stored beside the key. Markers such as %1 are
 * still in the result, for the caller to fill. OpenTranslation makes a document and
 * SetCurrentTranslation puts it in place; until then lookups give the English texts. Documents are
 * shared and const, so a replaced one lives on while a lookup still holds it.
 */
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
#include <initializer_list>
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
// Stores the number as decimal text through IniWriteString, so it fails with the same errors, and
// IniReadInteger gives the same number back, negative ones included.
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
    // Looked up without regard to case, so two keys must differ in more than their capitals.
    // Renaming a key cuts it off from the translation files that use the old name, and the English
    // text shows instead.
    const char* key;
    // Shown as it stands: "*|*" is turned into a line break only in translated values, so a
    // default text carries its own CR LF. Neither pointer is owned; both must outlive the entry,
    // as string literals do.
    const char* defaultText;
};

// The message lookup: the translated text of Key in section "Misc" of the
// current translation, with "*|*" turned into CR LF; DefaultText when there is
// no translation or no non-empty value.
QString TranslatedMessage(const QString& defaultText, const QString& key);
// Decodes key and default text as UTF-8 and passes them to the lookup above, so a default text
// with characters beyond ASCII has to be UTF-8 in the program.
QString TranslatedMessage(const MessageKey& message);

// One kind of file a file dialog offers: its name, through the lookup, and its
// name patterns ("*.csv *.txt"), which stay as they are.
struct FileKind {
    // Translated at each call of fileFilter. A translation must not hold ";;", which parts one
    // filter from the next in a Qt file dialog.
    MessageKey name;
    // Patterns are parted by blanks and read as Latin-1. Name "CSV Files" with patterns "*.csv
    // *.txt" becomes "CSV Files (*.csv *.txt)".
    const char* patterns;
};
// A file dialog's filter: "Name (patterns);;Name (patterns)".
QString fileFilter(std::initializer_list<FileKind> kinds);

// The table of message keys and their default texts.
namespace Msg {
// The entries are inline constexpr, so a source file can include them without a separate
// definition elsewhere. A new message also has to be listed in kAll at the end, which does not
// pick it up by itself. In a translation this text is one line of the file:
// "CannotConnect=a*|*b*|*c" shows three lines.
inline constexpr MessageKey CannotConnect{
    "CannotConnect", "Cannot connect to the server.\r\nPlease confirm your PC is connected to the "
                     "internet\r\nand you do not have a firewall issue."};
// The line break belongs to the default text only. A translation without "*|*" shows as one line,
// whatever breaks the English text has.
inline constexpr MessageKey NotAuthorized{
    "NotAuthorized",
    "User not authorized!\r\nPlease check your configuration or contact the support."};
inline constexpr MessageKey CheckEmail1{
    "CheckEmail1", "Please check your e-mail or web reporting for fax status."};
// The compiler joins neighbouring literals with nothing between them, so the blank before a
// closing quote, as after "for", is what keeps two words apart.
inline constexpr MessageKey CheckEmail2{
    "CheckEmail2",
    "Please check your e-mail in few minutes or stay\r\nconnected to the Internet for "
    "Real-Time confirmation."};
// The number 10 is part of the text and no marker, so a different limit means changing this text
// and each translation of it.
inline constexpr MessageKey BroadcastNotice{
    "BroadcastNotice",
    "NOTICE: If you do not have a Broadcast account, you are limited\r\nto sending "
    "to only 10 destinations at a time."};
inline constexpr MessageKey EnterDestination{"EnterDestination",
                                             "You have to enter a destination number first."};
// The Send Fax dialog's text ends with a full stop, the address book's does not;
// one translation value serves both.
inline constexpr MessageKey OnlyNumbers{"OnlyNumbers", "You can use only numbers in number field."};
// Shares its key with the entry above, so once a translation holds "OnlyNumbers" both entries show
// the same text, with or without a full stop as the translation has it. Only without one do the
// two differ.
inline constexpr MessageKey OnlyNumbersNoStop{"OnlyNumbers",
                                              "You can use only numbers in number field"};
inline constexpr MessageKey EnterNumber{"EnterNumber", "You have to enter a number first."};
inline constexpr MessageKey FillAuthorization{
    "FillAuthorization", "You have to fill your authorization informations first"};
inline constexpr MessageKey MakeSelection{"MakeSelection", "Please make a selection first"};
inline constexpr MessageKey DeleteRows{"DeleteRows", "Delete all rows?"};
inline constexpr MessageKey DeleteFax{"DeleteFax", "Delete this fax?"};
// Blanks beside a line break are kept, because only the two ends of a value are trimmed: "any
// *|*faxes. *|*Are" gives three lines, the first two still ending in a blank.
inline constexpr MessageKey CloseApplication{
    "CloseApplication", "If you close this application you will not be able to send any "
                        "\r\nfaxes. \r\nAre you sure you want to close this application?"};
// Contacts taken in from a CSV or vCard file, and the address book's export.
inline constexpr MessageKey ImportNoFaxColumn{
    "ImportNoFaxColumn", "The file has no fax number column.\r\nIts first line must name the "
                         "columns, one of them \"Fax\" (or \"Telefax\", \"Télécopie\", "
                         "\"Número de fax\")."};
// A whole sentence with a full stop, unlike the short reasons for skipped rows below, which begin
// in lower case and have none.
inline constexpr MessageKey ImportNothing{"ImportNothing", "The file holds no contacts."};
// %1 is the number of contacts to be added and %2 the number of rows skipped. The markers are
// numbered, so a translation may name them in the other order.
inline constexpr MessageKey ImportSummary{"ImportSummary",
                                          "%1 contacts will be added, %2 rows are skipped."};
inline constexpr MessageKey ImportSkipNoFax{"ImportSkipNoFax", "no fax number"};
inline constexpr MessageKey ImportSkipNotDigits{"ImportSkipNotDigits", "fax number not all digits"};
inline constexpr MessageKey ImportSkipInBook{"ImportSkipInBook", "already in the address book"};
inline constexpr MessageKey ImportSkipRepeated{"ImportSkipRepeated", "repeated in the file"};
// The quotes at the end survive in a translation of this form: parseLine strips a pair only when
// the value both begins and ends with the same quote character. A translation that begins with a
// quote as well would lose both.
inline constexpr MessageKey ImportSkipSeparator{"ImportSkipSeparator",
                                                "holds the characters \"$@#\""};
inline constexpr MessageKey ImportSkipNotEncodable{"ImportSkipNotEncodable",
                                                   "characters the address book cannot store"};
// The limit stands in the text as a plain number, so a change of the limit in the code does not
// show here or in the translations by itself.
inline constexpr MessageKey ImportSkipTooLong{"ImportSkipTooLong", "a field over 1000 characters"};
inline constexpr MessageKey ImportSkipUnfinished{"ImportSkipUnfinished",
                                                 "cut off: a quote or card not closed"};
inline constexpr MessageKey ExportNoSelection{"ExportNoSelection",
                                              "Select the contacts for the broadcast list first."};
// The semicolon does no harm in a translation file: only a line that begins with one is skipped,
// not the rest of a line after it. %1 counts the contacts written, %2 those left out.
inline constexpr MessageKey ExportLeftOut{
    "ExportLeftOut", "%1 contacts written; %2 without a fax number of digits were left out."};

// The cabinet's notices.
inline constexpr MessageKey CabinetTitle{"CabinetTitle", "Fax File Cabinet"};
inline constexpr MessageKey FirstStartTitle{"FirstStartTitle", "The fax program is running"};
// This text and the next describe two places where the window can be found. Each has its own key,
// so a translation needs both, or the missing one shows in English.
inline constexpr MessageKey FirstStartInTray{
    "FirstStartInTray", "The Fax File Cabinet waits in the notification area."};
inline constexpr MessageKey FirstStartInTaskBar{"FirstStartInTaskBar",
                                                "The Fax File Cabinet is open in the task bar."};
// The escape is the ellipsis character, which takes three bytes in UTF-8; the lookup decodes
// default texts as UTF-8, so the literal has to be stored that way. The text quotes the names of a
// printer and of a command, and a translation has to quote them as the user sees them.
inline constexpr MessageKey FirstStart{
    "FirstStart", "To send a fax, print to the printer \"Fax\" or choose \"Send a "
                  "document\u2026\" there. Click here to enter your fax service login."};
// %1 is what the document was kept as, so this text fits only once the copy has been made. In the
// next message %1 is the print job itself.
inline constexpr MessageKey PrintJobNotConverted{
    "PrintJobNotConverted",
    "The printed document could not be converted into a fax.\r\nIt was kept as %1."};
inline constexpr MessageKey PrintJobWithoutDocument{
    "PrintJobWithoutDocument",
    "The print job %1 named no document that could be converted into a fax."};
// The text ends in a blank so that what is appended does not touch the colon. A translated value
// is trimmed before its quotes are removed, so a translation keeps that blank only when it is
// enclosed in quotes: FaxFinished="Fax %1 to: ".
inline constexpr MessageKey FaxFinished{"FaxFinished", "Fax %1 to: "};
// Here %1 is the number of faxes and %2 what follows the colon. Both markers lie inside the text,
// so a translation of it needs no enclosing quotes.
inline constexpr MessageKey FaxesFinished{"FaxesFinished", "%1 faxes finished: %2"};
// %1 is what the copy was kept as. In the next message the same information is %2, because %1 is
// the number of records there; the two texts cannot trade places without changing how they are
// filled.
inline constexpr MessageKey RecordFileUnreadable{
    "RecordFileUnreadable", "The fax record file could not be read, so the cabinet starts "
                            "empty.\r\nA copy of it was kept as %1"};
inline constexpr MessageKey RecordsSkipped{
    "RecordsSkipped", "%1 fax records could not be read and are not listed.\r\n"
                      "A copy of the record file was kept as %2"};
inline constexpr MessageKey ResendDamaged{"ResendDamaged",
                                          "This fax cannot be resent: its record is damaged."};
inline constexpr MessageKey ImageDamaged{"ImageDamaged",
                                         "The fax image cannot be opened: its record is damaged."};
inline constexpr MessageKey NotificationShow{"NotificationShow", "Show"};

// The status lines of a send.
inline constexpr MessageKey StatusConnecting{"StatusConnecting", "Connecting...please wait..."};
inline constexpr MessageKey StatusConnected{"StatusConnected", "Connected."};
inline constexpr MessageKey StatusSending{"StatusSending", "Sending your fax. Please wait..."};
inline constexpr MessageKey StatusSendingDone{"StatusSendingDone", "Sending Done."};
inline constexpr MessageKey StatusSendingCover{"StatusSendingCover", "Sending Cover Page..."};
inline constexpr MessageKey StatusDisconnecting{"StatusDisconnecting", "Disconnecting..."};
inline constexpr MessageKey StatusDisconnected{"StatusDisconnected", "Disconnected."};
// %v and %m are the markers of a Qt progress bar's format, which the bar fills with its value and
// its maximum. QString::arg does not touch them, and a translation has to keep the two letters as
// they are.
inline constexpr MessageKey UploadPageOfPages{"UploadPageOfPages", "Page %v of %m"};

// The pre-flight check's findings (%1: the page number).
inline constexpr MessageKey PageBlank{"PageBlank",
                                      "Page %1 is blank: remove it, or check the scan"};
// The advice after the colon is part of the same value, since a key is cut off only at the first
// "=" and a colon has no meaning in the ini dialect.
inline constexpr MessageKey PageNearlyBlack{
    "PageNearlyBlack", "Page %1 is nearly black: a lighter scan sends faster and reads better"};
inline constexpr MessageKey PageSmallText{
    "PageSmallText", "Page %1 has print too small to read on a fax: enlarge it before sending"};
inline constexpr MessageKey PageDitherNoise{
    "PageDitherNoise", "Page %1 has a grey or colour area that arrives as dots: send a "
                       "black-and-white original or raise its contrast"};
inline constexpr MessageKey PageLandscape{
    "PageLandscape", "Page %1 is landscape, shrunk to the width of a portrait page: turn it "
                     "upright if it reads that way"};
// The unit is part of the text and the two measures are the markers: 8.5 and 11 give "8.5 x 11
// in".
inline constexpr MessageKey PageSizeInches{"PageSizeInches", "%1 x %2 in"};
// %1.. the other pages, then the first page's number and the two sizes.
inline constexpr MessageKey PageSizeDiffers{
    "PageSizeDiffers", "Page %1 is not the size of page %2 (%3 against %4): print the document "
                       "on one paper size"};
// For two pages that differ. The second page number takes %2, so the first page's number moves to
// %3 and the sizes to %4 and %5; the arguments of the message above do not fit here.
inline constexpr MessageKey PagesSizeDiffer{
    "PagesSizeDiffer", "Pages %1 and %2 are not the size of page %3 (%4 against %5): print the "
                       "document on one paper size"};
// For three or more pages that differ. %3 is a count and not a page number: for pages 2, 3, 5 and
// 7 the text reads "Pages 2, 3 and 2 more". The page compared with is %4, and the sizes are %5 and
// %6.
inline constexpr MessageKey ManyPagesSizeDiffer{
    "ManyPagesSizeDiffer", "Pages %1, %2 and %3 more are not the size of page %4 (%5 against "
                           "%6): print the document on one paper size"};

// The page preview.
inline constexpr MessageKey PagesTitle{"PagesTitle", "Pages - %1"};
// Reads like UploadPageOfPages but has numbered markers for QString::arg. With the two texts
// exchanged, the user would see the bare markers.
inline constexpr MessageKey PageOfPages{"PageOfPages", "Page %1 of %2"};
inline constexpr MessageKey PageRendering{"PageRendering", "Rendering..."};
// A row without a number, beside the numbered rows of the next entry.
inline constexpr MessageKey CoverPageRow{"CoverPageRow", "Cover page"};
inline constexpr MessageKey PageRow{"PageRow", "Page %1"};

// The address book.
inline constexpr MessageKey EditContactTitle{"EditContactTitle", "Edit Contact"};
// The blank between the two markers belongs to the text, so the values filled in need none of
// their own. A translation can turn the two around by writing %2 first.
inline constexpr MessageKey DeleteContact{"DeleteContact", "Delete %1 %2?"};
inline constexpr MessageKey ContactCharacters{
    "ContactCharacters", "%1: the characters \"%2\" cannot be used in a contact."};

// Box titles and a file that cannot be opened.
inline constexpr MessageKey WarningTitle{"WarningTitle", "Warning"};
// Differs from the next entry only in its capitals. The keys are separate, so the two titles can
// be translated independently and one does not follow the other.
inline constexpr MessageKey ErrorTitle{"ErrorTitle", "Error"};
inline constexpr MessageKey ContactErrorTitle{"ContactErrorTitle", "ERROR"};
// %2 stands after the full stop, so it takes a whole sentence that gives the reason.
// FileCannotOpen below has nearly the same name and text but no such place.
inline constexpr MessageKey CannotOpenFile{"CannotOpenFile", "Cannot open file \"%1\". %2"};

// The column headers of the cabinet's list and the address book.
inline constexpr MessageKey ColumnStatus{"ColumnStatus", "Status"};
inline constexpr MessageKey ColumnTo{"ColumnTo", "To"};
inline constexpr MessageKey ColumnSubject{"ColumnSubject", "Subject"};
inline constexpr MessageKey ColumnDate{"ColumnDate", "Date"};
inline constexpr MessageKey ColumnCorrelation{"ColumnCorrelation", "Correlation"};
inline constexpr MessageKey ColumnFirstName{"ColumnFirstName", "First Name"};
inline constexpr MessageKey ColumnLastName{"ColumnLastName", "Last Name"};
inline constexpr MessageKey ColumnCompany{"ColumnCompany", "Company"};
// The sign "#" has no meaning in the ini dialect, so a translation may use it as well.
inline constexpr MessageKey ColumnFaxNumber{"ColumnFaxNumber", "Fax #"};
// The import preview's list of rows skipped.
inline constexpr MessageKey ColumnRow{"ColumnRow", "Row"};
inline constexpr MessageKey ColumnReason{"ColumnReason", "Reason"};

// The recipient history beside a number in the Send Fax dialog (%1.. as each says).
inline constexpr MessageKey HistoryLastFax{"HistoryLastFax", "Last fax: %1, %2"};
inline constexpr MessageKey HistoryNoFax{"HistoryNoFax", "No fax went to this number before."};
inline constexpr MessageKey HistoryLastFailed{"HistoryLastFailed",
                                              "The last fax to %1 failed: %2 (%3)."};
inline constexpr MessageKey HistorySameDocument{"HistorySameDocument",
                                                "This document went to %1 already, on %2."};
// %1 is a count. The parentheses belong to the text, so the caller adds none.
inline constexpr MessageKey HistoryMore{"HistoryMore", "(%1 more)"};

// File dialogs: their captions, and the names of the kinds of file a filter
// offers (the name patterns stay as they are).
inline constexpr MessageKey FileDialogSendDocument{"FileDialogSendDocument", "Send a document"};
inline constexpr MessageKey FileDialogLoadList{"FileDialogLoadList", "Load List"};
inline constexpr MessageKey FileDialogSaveToFile{"FileDialogSaveToFile", "Save To File"};
inline constexpr MessageKey FileDialogDeliveryReport{"FileDialogDeliveryReport",
                                                     "Save Delivery Report"};
inline constexpr MessageKey FileDialogImportContacts{"FileDialogImportContacts", "Import Contacts"};
inline constexpr MessageKey FileDialogExportBook{"FileDialogExportBook", "Export Address Book"};
inline constexpr MessageKey FileDialogExportList{"FileDialogExportList", "Export Broadcast List"};
// Only the name is here; fileFilter adds the blank, the parentheses and the patterns. A
// translation that lists patterns itself would show them twice.
inline constexpr MessageKey FilterDocuments{"FilterDocuments", "Documents"};
inline constexpr MessageKey FilterImages{"FilterImages", "Images"};
inline constexpr MessageKey FilterAllFiles{"FilterAllFiles", "All files"};
inline constexpr MessageKey FilterTextFile{"FilterTextFile", "Text File"};
inline constexpr MessageKey FilterPdfFiles{"FilterPdfFiles", "PDF files"};
inline constexpr MessageKey FilterExcelFiles{"FilterExcelFiles", "Excel files"};
inline constexpr MessageKey FilterContacts{"FilterContacts", "Contacts"};
inline constexpr MessageKey FilterCsvFiles{"FilterCsvFiles", "CSV Files"};
inline constexpr MessageKey FilterVCardFiles{"FilterVCardFiles", "vCard Files"};

// Errors shown in the error box, made where the operation fails.
inline constexpr MessageKey UnableToWrite{"UnableToWrite", "Unable to write to %1"};
// save fills %1 with the path and then %2 with 4, which is 4194304 bytes divided by 1048576; the
// unit is part of the text. The arguments go in one after the other, each into the lowest marker
// left, so a translation has to keep both: without %1, the path would land where the size belongs.
inline constexpr MessageKey UnableToWritePartlyRead{
    "UnableToWritePartlyRead", "Unable to write to %1: the file is larger than %2 MiB and was read "
                               "only in part, so it is left as it is"};
inline constexpr MessageKey UnableToRead{"UnableToRead", "Unable to read %1"};
inline constexpr MessageKey UnableToDelete{"UnableToDelete", "Unable to delete %1"};
inline constexpr MessageKey UnableToKeepCopy{"UnableToKeepCopy",
                                             "Unable to keep a copy of the damaged file %1"};
// Thrown by IniDocument::loadStrict for a file that exists but gives no content. Under
// loadForRewrite this text reaches only the log, since UnableToWrite takes its place.
inline constexpr MessageKey FileCannotOpen{"FileCannotOpen", "Cannot open file \"%1\"."};
inline constexpr MessageKey FileDoesNotExist{"FileDoesNotExist",
                                             "Cannot open file \"%1\". The file does not exist."};
inline constexpr MessageKey FileNotAFile{"FileNotAFile",
                                         "Cannot open file \"%1\". It is not a file."};
// The text names no unit after %2, so the value filled in has to bring its own, as in "4 MiB".
// UnableToWritePartlyRead is the other way round and takes the bare number.
inline constexpr MessageKey FileLargerThan{"FileLargerThan",
                                           "The file \"%1\" is larger than %2 and was not read."};
// %2 follows a full stop and needs a sentence of its own. The next entry has that form: together
// they read: Cannot read file "a.csv". It ended early.
inline constexpr MessageKey CannotReadFile{"CannotReadFile", "Cannot read file \"%1\". %2"};
inline constexpr MessageKey FileEndedEarly{"FileEndedEarly", "It ended early."};
// Says that reading fails without giving a reason, so it has one marker where CannotReadFile has
// two.
inline constexpr MessageKey FileCannotBeRead{"FileCannotBeRead", "The file \"%1\" cannot be read."};
inline constexpr MessageKey FileMissing{"FileMissing", "The file \"%1\" does not exist."};
// The text begins with a quote but ends in a full stop, so parseLine finds no enclosing pair and a
// translation of the same form keeps its quotes.
inline constexpr MessageKey FileNotADocument{"FileNotADocument",
                                             "\"%1\" is not a document but a folder or a device."};
inline constexpr MessageKey FileEmpty{"FileEmpty", "The file \"%1\" is empty."};
inline constexpr MessageKey FileTooLargeForFax{"FileTooLargeForFax",
                                               "The file \"%1\" is too large to be sent as a fax."};
inline constexpr MessageKey NoDocumentGiven{"NoDocumentGiven", "No document was given."};
inline constexpr MessageKey FaxJobTaken{"FaxJobTaken",
                                        "The fax job of %1 was taken by another program."};
// The printer's name is written into this text, into NotAnImage and into FirstStart, so a change
// of that name touches all three and their translations.
inline constexpr MessageKey DocumentIsPdf{
    "DocumentIsPdf",
    "\"%1\" is a PDF document. Open it and print it to the fax printer \"Fax\" to send it."};
inline constexpr MessageKey NotAnImage{"NotAnImage",
                                       "\"%1\" is not a TIFF, PNG, JPEG or BMP image. Print it to "
                                       "the fax printer \"Fax\" to send it."};
inline constexpr MessageKey OneImageAtATime{"OneImageAtATime", "Send one image at a time."};
inline constexpr MessageKey AddressBookTooLarge{"AddressBookTooLarge",
                                                "The address book \"%1\" is too large to be read."};
inline constexpr MessageKey AddressBookNotText{
    "AddressBookNotText", "The address book \"%1\" is not a text file; it was left as it is."};
// %1 is the contact and %2 the characters that are refused. ContactCharacters above says the same
// with only %1 and a colon in front, under a key of its own.
inline constexpr MessageKey ContactCannotBeSaved{
    "ContactCannotBeSaved",
    "The contact \"%1\" cannot be saved: the characters \"%2\" cannot be used in a contact."};
// %2 is a size that brings its own unit, as in FileLargerThan. The text states that nothing was
// added, so it fits only where the address book was left unchanged.
inline constexpr MessageKey ImportBookTooLarge{
    "ImportBookTooLarge",
    "The contacts were not added: the address book \"%1\" would grow beyond %2."};
inline constexpr MessageKey NotAFaxImage{"NotAFaxImage", "\"%1\" is not a fax image."};
// The last message before kAll. The lookup does not consult that array, so an entry missing there
// is still translated, but code that walks the array does not meet it.
inline constexpr MessageKey ListNotText{
    "ListNotText", "\"%1\" is not a text file: no destination number was loaded."};

// Every message key once, with its default text: the set a translation file
// covers. (OnlyNumbersNoStop shares its key with OnlyNumbers.)
inline constexpr MessageKey kAll[] = {CannotConnect,
                                      NotAuthorized,
                                      CheckEmail1,
                                      CheckEmail2,
                                      BroadcastNotice,
                                      EnterDestination,
                                      OnlyNumbers,
                                      EnterNumber,
                                      FillAuthorization,
                                      MakeSelection,
                                      DeleteRows,
                                      DeleteFax,
                                      CloseApplication,
                                      CabinetTitle,
                                      FirstStartTitle,
                                      FirstStartInTray,
                                      FirstStartInTaskBar,
                                      FirstStart,
                                      PrintJobNotConverted,
                                      PrintJobWithoutDocument,
                                      FaxFinished,
                                      FaxesFinished,
                                      RecordFileUnreadable,
                                      RecordsSkipped,
                                      ResendDamaged,
                                      ImageDamaged,
                                      NotificationShow,
                                      StatusConnecting,
                                      StatusConnected,
                                      StatusSending,
                                      StatusSendingDone,
                                      StatusSendingCover,
                                      StatusDisconnecting,
                                      StatusDisconnected,
                                      UploadPageOfPages,
                                      PageBlank,
                                      PageNearlyBlack,
                                      PageSmallText,
                                      PageDitherNoise,
                                      PageLandscape,
                                      PageSizeInches,
                                      PageSizeDiffers,
                                      PagesSizeDiffer,
                                      ManyPagesSizeDiffer,
                                      PagesTitle,
                                      PageOfPages,
                                      PageRendering,
                                      CoverPageRow,
                                      PageRow,
                                      EditContactTitle,
                                      DeleteContact,
                                      ContactCharacters,
                                      WarningTitle,
                                      ErrorTitle,
                                      ContactErrorTitle,
                                      CannotOpenFile,
                                      ColumnStatus,
                                      ColumnTo,
                                      ColumnSubject,
                                      ColumnDate,
                                      ColumnCorrelation,
                                      ColumnFirstName,
                                      ColumnLastName,
                                      ColumnCompany,
                                      ColumnFaxNumber,
                                      ImportNoFaxColumn,
                                      ImportNothing,
                                      ImportSummary,
                                      ImportSkipNoFax,
                                      ImportSkipNotDigits,
                                      ImportSkipInBook,
                                      ImportSkipRepeated,
                                      ImportSkipSeparator,
                                      ImportSkipNotEncodable,
                                      ImportSkipTooLong,
                                      ImportSkipUnfinished,
                                      ExportNoSelection,
                                      ExportLeftOut,
                                      FileDialogSendDocument,
                                      FileDialogLoadList,
                                      FileDialogSaveToFile,
                                      FileDialogDeliveryReport,
                                      FileDialogImportContacts,
                                      FileDialogExportBook,
                                      FileDialogExportList,
                                      FilterDocuments,
                                      FilterImages,
                                      FilterAllFiles,
                                      FilterTextFile,
                                      FilterPdfFiles,
                                      FilterExcelFiles,
                                      FilterContacts,
                                      FilterCsvFiles,
                                      FilterVCardFiles,
                                      UnableToWrite,
                                      UnableToWritePartlyRead,
                                      UnableToRead,
                                      UnableToDelete,
                                      UnableToKeepCopy,
                                      FileCannotOpen,
                                      FileDoesNotExist,
                                      FileNotAFile,
                                      FileLargerThan,
                                      CannotReadFile,
                                      FileEndedEarly,
                                      FileCannotBeRead,
                                      FileMissing,
                                      FileNotADocument,
                                      FileEmpty,
                                      FileTooLargeForFax,
                                      NoDocumentGiven,
                                      FaxJobTaken,
                                      DocumentIsPdf,
                                      NotAnImage,
                                      OneImageAtATime,
                                      AddressBookTooLarge,
                                      AddressBookNotText,
                                      ContactCannotBeSaved,
                                      ImportBookTooLarge,
                                      NotAFaxImage,
                                      ListNotText,
                                      HistoryLastFax,
                                      HistoryNoFax,
                                      HistoryLastFailed,
                                      HistorySameDocument,
                                      HistoryMore,
                                      ColumnRow,
                                      ColumnReason};
} // namespace Msg

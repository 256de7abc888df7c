#pragma once
// The units of the fax server protocol: lines, 4-byte integers and sized
// blocks. Pure conversions, no I/O; the connection (faxconnection.h) sends
// and receives them.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace wire {

// Longest received line (its text, without the line end) that is accepted.
inline constexpr qsizetype kMaxLineBytes = 16384;
// Blocks are written in chunks of this size.
inline constexpr qsizetype kWriteChunkBytes = 32768;

// The text as it travels in one line: every CR and LF becomes a space, so no
// text can end its line early or add a line of its own.
QString lineText(QStringView text);

// A line as sent: the text's line breaks as spaces (lineText), then one byte
// per UTF-16 code unit, the unit itself below 128 and '?' otherwise, then CR LF.
QByteArray encodeLine(QStringView text);

// The text of a received line, given its bytes without the LF: a CR right
// before the LF is dropped, bytes below 0x80 become that character and every
// other byte becomes U+FFFD.
QString decodeLine(QByteArrayView bytesWithoutLf);

// A 4-byte signed integer, most significant byte first.
QByteArray encodeInteger(std::int32_t value);
std::int32_t decodeInteger(const char bytes[4]);

} // namespace wire

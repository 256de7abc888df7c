/*
 * Converts between QString and the 8-bit code page through the platform layer, and shortens text
 * to a byte or unit limit without splitting a character.
 */
#include "ansicodec.h"

#include "platform.h"

// The length is passed along, so zero characters inside the text do not end it.
QByteArray toAnsi(QStringView text) {
    const std::string bytes = platform::ansiEncode(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray toAnsiCut(QStringView text, qsizetype maxBytes) {
    QByteArray whole = toAnsi(text);
    if (whole.size() <= maxBytes)
        return whole;
    // Encode character by character until the next one would not fit, so no
    // character is ever split, whatever the code page's byte widths.
    QByteArray result;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is encoded as one piece of two units; a lone surrogate goes by itself.
        qsizetype len =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2
                                                                                               : 1;
        const QByteArray piece = toAnsi(text.mid(i, len));
        if (result.size() + piece.size() > maxBytes)
            break;
        result += piece;
        i += len;
    }
    return result;
}

QString fromAnsi(QByteArrayView bytes) {
    const std::u16string text =
        platform::ansiDecode(std::string_view(bytes.data(), size_t(bytes.size())));
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

QString cutText(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits)
        return text;
    qsizetype n = maxUnits;
    // With a limit of 3, "ab" followed by a surrogate pair would end in half the pair, so n drops
    // to 2.
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

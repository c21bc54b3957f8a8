/*
 * Turns the bytes of one mail into the short text a page carries. ReadMailText parses with GMime,
 * takes the subject and message id, then has firstTextPart choose a part and partText decode it;
 * HTML loses its markup in HtmlText, and PageLines drops what a pager need not show. Objects
 * created here are held by smart pointers, while parts and headers are borrowed from the parsed
 * message and live no longer than it does.
 */
#include "gateway/mail/MailText.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace gateway {

namespace {

struct GObjectUnref
{
    void operator()(void *object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree
{
    void operator()(char *text) const { g_free(text); }
};
using GString = std::unique_ptr<char, GFree>;

// Raw 8-bit text without a declared charset is tried as these, in order.
GMimeParserOptions *parserOptions()
{
    // A static local is initialised once even when threads race, so GMime is set up a single time.
    // ReadMailText must call this before it creates its first stream.
    static GMimeParserOptions *options = [] {
        g_mime_init();
        GMimeParserOptions *made = g_mime_parser_options_new();
        // The order matters: UTF-8 has strict byte patterns that other text rarely fits, while
        // iso-8859-1 gives every byte a character and so has to come last. The null ends the list.
        const char *charsets[] = {"utf-8", "shift_jis", "euc-jp", "iso-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(made, charsets);
        return made;
    }();
    return options;
}

QString folded(QString text)
{
    // Without the Unicode option \s matches ASCII white space only: an ideographic space between
    // words stays, though trimmed() removes one at either end.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.replace(space, QStringLiteral(" ")).trimmed();
}

// The part's content with its transfer encoding undone.
QByteArray decodedBytes(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (content == nullptr)
        return {};
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0)
        return {};
    // The array belongs to the stream, so the bytes are copied into the result before `out` is
    // released.
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return {reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len)};
}

// A null result means the charset could not be opened or the conversion gave nothing; partText
// tells this from a text that is merely empty.
QString converted(const QByteArray &bytes, const char *charset)
{
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    GString text(g_mime_iconv_strndup(cd, bytes.constData(), size_t(bytes.size())));
    g_mime_iconv_close(cd);
    return text ? QString::fromUtf8(text.get()) : QString();
}

// The part's text in its declared charset; without one (or with one iconv does
// not know), ISO-2022-JP by its escapes, else the fallback charsets.
QString partText(GMimePart *part)
{
    const QByteArray bytes = decodedBytes(part);
    const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    if (charset != nullptr) {
        QString text = converted(bytes, g_mime_charset_iconv_name(charset));
        // A failed conversion goes on to the guesses below. Empty content returns here, as it
        // offers nothing to guess from.
        if (!text.isNull() || bytes.isEmpty())
            return text;
    }
    // ISO-2022-JP is made of 7-bit bytes, which are also valid UTF-8, so the fallback list would
    // return the escapes undecoded. This test has to come first.
    if (bytes.contains("\x1b$B") || bytes.contains("\x1b$@"))
        return converted(bytes, "ISO-2022-JP");
    GString text(
        g_mime_utils_decode_8bit(parserOptions(), bytes.constData(), size_t(bytes.size())));
    return text ? QString::fromUtf8(text.get()) : QString();
}

bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType != nullptr && g_mime_content_type_is_type(contentType, type, subtype);
}

// The first text/plain part that is no attachment, depth first; the first
// text/html one is kept in `html` meanwhile.
GMimePart *firstTextPart(GMimeObject *object, GMimePart *&html, int depth = 0)
{
    // Bounds the recursion on deeply nested mail: what lies below depth 32 is ignored.
    if (object == nullptr || depth > 32)
        return nullptr;
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        return inner ? firstTextPart(g_mime_message_get_mime_part(inner), html, depth + 1)
                     : nullptr;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            // `html` is shared by the whole walk, so an HTML part met first does not stop the
            // search: in an alternative of HTML then plain, the plain part is returned.
            if (GMimePart *found =
                    firstTextPart(g_mime_multipart_get_part(multipart, i), html, depth + 1))
                return found;
        }
        return nullptr;
    }
    // Tested before the type, so that an attached text file is not taken for the body.
    if (!GMIME_IS_PART(object) || g_mime_part_is_attachment(GMIME_PART(object)))
        return nullptr;
    if (isType(object, "text", "plain"))
        return GMIME_PART(object);
    if (html == nullptr && isType(object, "text", "html"))
        html = GMIME_PART(object);
    return nullptr;
}

bool isQuoted(const QString &line)
{
    return line.trimmed().startsWith(u'>');
}

// "On <date>, <name> wrote:" and its kin: a line ending in a colon before quotes.
bool isAttribution(const QString &line)
{
    // Looks at the colon alone. PageLines must also find a quote behind it, or a line such as
    // "Servers down:" would be lost.
    const QString trimmed = line.trimmed();
    return trimmed.endsWith(u':') || trimmed.endsWith(u'：');
}

bool isForwardMarker(const QString &line)
{
    // The whole trimmed line must match, as "-----Original Message-----" does. No single hyphen
    // may stand between the keyword and the closing dashes.
    static const QRegularExpression marker(
        QStringLiteral("^(-{2,}\\s*(Forwarded|Original|Begin forwarded|転送|元の)[^-]*-{2,}|"
                       "Begin forwarded message:|-{2,}\\s*転送メッセージ\\s*-{2,})$"),
        QRegularExpression::CaseInsensitiveOption);
    return marker.match(line.trimmed()).hasMatch();
}

bool isHeaderLine(const QString &line)
{
    // One match proves little, since a normal sentence may start with "Date:"; PageLines therefore
    // asks for two such lines in a row.
    static const QRegularExpression header(
        QStringLiteral("^(From|To|Cc|Date|Sent|Subject|Reply-To|差出人|送信者|宛先|送信日時|日時|"
                       "件名|CC)\\s*[:：]"),
        QRegularExpression::CaseInsensitiveOption);
    return header.match(line.trimmed()).hasMatch();
}

} // namespace

QString MailText::text() const
{
    if (subject.isEmpty())
        return body;
    if (body.isEmpty())
        return subject;
    return subject + u' ' + body;
}

// Walks the lines once. inForwardHeaders is set while the header block of a forwarded message is
// skipped; the first blank line ends it, and the text after that is taken again.
QStringList PageLines(const QString &body)
{
    // A lone CR is left in the line, where folded() later treats it as white space.
    QStringList lines =
        QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    QStringList kept;
    bool inForwardHeaders = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Compared untrimmed, so an indented "--" is ordinary text. The test precedes the header
        // skipping, so a separator ends the walk there too.
        if (line == QStringLiteral("-- ") || line == QStringLiteral("--"))
            break;
        if (inForwardHeaders) {
            if (line.trimmed().isEmpty())
                inForwardHeaders = false;
            continue;
        }
        if (isForwardMarker(line)) {
            inForwardHeaders = true;
            continue;
        }
        if (isQuoted(line))
            continue;
        if (isAttribution(line)) {
            qsizetype next = i + 1;
            // Blank lines may stand between the attribution and its quote. When no quote follows,
            // the line is kept as text.
            while (next < lines.size() && lines.at(next).trimmed().isEmpty())
                ++next;
            if (next < lines.size() && isQuoted(lines.at(next)))
                continue;
        }
        // Two header lines opening the body are a forwarded block without its marker.
        if (kept.isEmpty() && isHeaderLine(line) && i + 1 < lines.size() &&
            isHeaderLine(lines.at(i + 1))) {
            // The flag also disposes of the second header line. "From: a", "Subject: b", "", "Disk
            // full" leaves just "Disk full"; once a line has been kept, such pairs are text.
            inForwardHeaders = true;
            continue;
        }
        const QString text = folded(line);
        if (!text.isEmpty())
            kept << text;
    }
    return kept;
}

QString HtmlText(const QString &html)
{
    QString text = html;
    // The \1 asks for the closing tag of the same element, and \b keeps <header> from passing as
    // <head>.
    static const QRegularExpression dropped(
        QStringLiteral("<(script|style|head|blockquote)\\b.*?</\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression space(QStringLiteral("[ \\t\\r\\n]+"));
    // Opening and closing tags both give a line end; the blank lines this makes are dropped by
    // PageLines. The \b keeps <pre> from matching as <p>.
    static const QRegularExpression breaks(
        QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6]|p|div|li|tr|h[1-6])\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The order matters: elements are dropped while their tags still stand, and line ends of the
    // source become spaces before the breaks add the real ones. Entities are decoded after the
    // tags are gone, so "&lt;b&gt;" survives as the text "<b>".
    text.replace(comment, QString());
    text.replace(dropped, QString());
    text.replace(space, QStringLiteral(" "));
    text.replace(breaks, QStringLiteral("\n"));
    text.replace(tag, QString());

    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("yen"), QStringLiteral("¥")},
    };
    QString out;
    qsizetype from = 0;
    // One pass over the text, so nothing is decoded twice: "&amp;lt;" gives "&lt;", not "<".
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        // Whatever cannot be decoded, such as an unknown name, stays as it was written.
        QString replacement = match.captured(0);
        if (name.startsWith(u'#')) {
            bool ok = false;
            // "#x3042" is read as hexadecimal 3042, "#165" as decimal 165, the yen sign.
            const uint point = name.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive)
                                   ? name.mid(2).toUInt(&ok, 16)
                                   : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and values above 0x10FFFF are no characters; a number too large for
            // uint clears `ok`.
            if (ok && point > 0 && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF))
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1);
        } else if (named.contains(name.toLower())) {
            replacement = named.value(name.toLower());
        }
        out += replacement;
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

int ReadMailText(const QByteArray &message, MailBody body, MailText &mail)
{
    // Cleared first, so a caller that reuses `mail` sees nothing of the previous message after a
    // -1.
    mail = MailText();
    GMimeParserOptions *options = parserOptions();
    static std::mutex parsing; // GMime's caches are not for two threads at once
    // Declared before the GMime pointers, so they are released while the lock is still held.
    const std::lock_guard lock(parsing);
    GObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(message.constData(), size_t(message.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options));
    if (!parsed)
        return -1;
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(parsed.get()));
    if (headers == nullptr || g_mime_header_list_get_count(headers) == 0)
        return -1;

    if (const char *subject = g_mime_message_get_subject(parsed.get()))
        mail.subject = folded(QString::fromUtf8(subject));
    if (const char *id = g_mime_message_get_message_id(parsed.get()))
        mail.messageId = QString::fromUtf8(id).trimmed();
    if (body == MailBody::None)
        return 0;

    GMimePart *html = nullptr;
    // With neither a plain nor an HTML part the text stays empty, and the mail still succeeds with
    // its subject alone.
    GMimePart *plain = firstTextPart(g_mime_message_get_mime_part(parsed.get()), html);
    QString text;
    if (plain != nullptr)
        text = partText(plain);
    else if (html != nullptr)
        text = HtmlText(partText(html));
    QStringList lines = PageLines(text);
    // The first line is the first one PageLines kept: "> old", "", "Disk full", "on db1" gives
    // "Disk full", and with All "Disk full on db1".
    if (body == MailBody::FirstLine && lines.size() > 1)
        lines.resize(1);
    mail.body = lines.join(u' ');
    return 0;
}

} // namespace gateway

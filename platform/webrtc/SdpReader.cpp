/*
 * Turns SDP text into a summary of its media sections, checks single ICE candidate lines, and
 * rewrites ICE credentials in a description. Parsing is strict and works line by line: the first
 * violation throws a WebRtcError, so a caller gets a complete summary or none. Candidate lines
 * inside a description go through the same check as trickled ones. The two rewriting functions
 * edit the original text rather than regenerate it from the summary, so lines the parser skips
 * survive. Nothing is kept between calls; each result depends only on the arguments.
 */
#include "SdpReader.h"

#include <QStringView>

namespace quelt::webrtc {

namespace {

// The error text is a fixed Latin-1 literal and must not quote the input, which may hold ICE
// credentials. Callers depend on this not returning: the code after a check indexes and converts
// fields without testing them again.
[[noreturn]] void refuse(const char *why)
{
    throw WebRtcError(WebRtcErrorKind::InvalidDescription, QString::fromLatin1(why));
}

[[noreturn]] void refuseCandidate(const char *why)
{
    throw WebRtcError(WebRtcErrorKind::InvalidCandidate, QString::fromLatin1(why));
}

// Accepts ASCII digits only and refuses an empty string, a sign or a space. The length limit also
// keeps the later toInt() or toULongLong() from overflowing, so callers need only a range check
// after it.
bool isDigits(QStringView s, qsizetype maxLength)
{
    if (s.isEmpty() || s.size() > maxLength)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// RFC 8839's ice-char: letters, digits, '+' and '/'.
bool isIceChars(QStringView s, qsizetype maxLength)
{
    if (s.isEmpty() || s.size() > maxLength)
        return false;
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/'))
            return false;
    return true;
}

// Printable ASCII without the space, from 0x21 to 0x7e, and at least one character.
bool isToken(QStringView s, qsizetype maxLength)
{
    if (s.isEmpty() || s.size() > maxLength)
        return false;
    for (QChar c : s)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

// Returns an empty string both when the attribute has another name and when nothing follows the
// colon, so callers treat the two alike. For "a=mid:0" and the name "mid", the size 7 exceeds 3 +
// 3, index 5 is the colon and the value starts at index 6. The size test comes first because it
// keeps that index in range.
QString attributeValue(QStringView line, QStringView name)
{
    // line is "a=name:value"
    if (line.size() > name.size() + 3 && line.mid(2, name.size()) == name && line[2 + name.size()] == u':')
        return line.mid(3 + name.size()).toString();
    return {};
}

} // namespace

// Prefers the first media section that has its own ufrag; the session-level value is used only if
// no section has one.
QString SdpSummary::firstIceUfrag() const
{
    for (const auto &m : media)
        if (!m.iceUfrag.isEmpty())
            return m.iceUfrag;
    return iceUfrag;
}

// Searches in the order of the m= line, so the first listed payload type wins when several share
// an encoding. The comparison is case-sensitive and read() stores names in upper case: ask for
// "OPUS", not "opus". An index out of range gives nullopt.
std::optional<int> SdpSummary::payloadType(int index, const QString &encoding) const
{
    if (index < 0 || index >= media.size())
        return std::nullopt;
    const auto &m = media[index];
    for (int pt : m.payloadTypes)
        if (m.encodings.value(pt) == encoding)
            return pt;
    return std::nullopt;
}

SdpSummary SdpReader::read(const QString &sdp)
{
    // Counted in UTF-8 bytes, the size on the wire; a QString of more
    // characters than that is refused before it is converted.
    if (sdp.size() > kMaxSdpBytes || sdp.toUtf8().size() > kMaxSdpBytes)
        refuse("the description is larger than 256 KiB");
    SdpSummary summary;
    const QStringView text(sdp);
    qsizetype pos = 0;
    int lineNo = 0;
    // Without a final newline, end becomes the text's size and pos one more than that, which ends
    // the loop after the last line.
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty()) {
            // Only a trailing empty line is allowed.
            if (pos < text.size())
                refuse("the description has an empty line");
            continue;
        }
        if (line.size() > kMaxLineLength)
            refuse("a line of the description is too long");
        if (line.size() < 2 || line[1] != u'=' || line[0] < u'a' || line[0] > u'z')
            refuse("a line of the description is not <type>=<value>");
        // One '\r' before the newline was already removed, so a '\r' left anywhere in the line is
        // refused here, as is a tab.
        for (QChar c : line)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                refuse("the description holds control characters");
        ++lineNo;
        if (lineNo == 1) {
            if (line != u"v=0")
                refuse("the description does not start with v=0");
            continue;
        }
        const QChar type = line[0];
        if (type == u'm') {
            // Tested before the append, so exactly kMaxMediaSections sections are still accepted.
            if (summary.media.size() == kMaxMediaSections)
                refuse("the description has too many media sections");
            const auto fields = line.mid(2).split(u' ', Qt::SkipEmptyParts);
            if (fields.size() < 4)
                refuse("a media line has too few fields");
            // The port may carry a count, as in "9/2"; only the part before the slash is checked.
            const QStringView port = fields[1].split(u'/').first();
            if (!isToken(fields[0], 32))
                refuse("a media line has no media type");
            if (!isDigits(port, 5) || port.toInt() > 65535)
                refuse("a media line has no valid port");
            if (!isToken(fields[2], 64))
                refuse("a media line has no protocol");
            SdpMediaSection section;
            section.kind = fields[0].toString();
            // Formats after an RTP protocol such as UDP/TLS/RTP/SAVPF are payload type numbers.
            // For other protocols they are names, for example webrtc-datachannel, which are
            // checked but not stored.
            const bool rtp = fields[2].contains(u"RTP");
            for (qsizetype i = 3; i < fields.size(); ++i) {
                if (!rtp) {
                    if (!isToken(fields[i], 64))
                        refuse("a media line has a malformed format");
                    continue;
                }
                if (!isDigits(fields[i], 3) || fields[i].toInt() > 127)
                    refuse("a media line has a malformed payload type");
                section.payloadTypes.append(fields[i].toInt());
            }
            summary.media.append(section);
            continue;
        }
        if (type != u'a')
            continue;
        // Attributes belong to the latest m= line, or to the session before the first one. The
        // pointer is taken anew for each line because appending a section may move the list's
        // storage.
        SdpMediaSection *section = summary.media.isEmpty() ? nullptr : &summary.media.last();
        // An attribute with an empty value matches no branch and is ignored. A repeated ice-ufrag,
        // ice-pwd or mid overwrites the earlier value, while a repeated rtpmap keeps the first.
        if (QString value = attributeValue(line, u"ice-ufrag"); !value.isEmpty()) {
            if (!isIceChars(value, 256))
                refuse("an ice-ufrag attribute is malformed");
            (section ? section->iceUfrag : summary.iceUfrag) = value;
        } else if (QString value = attributeValue(line, u"ice-pwd"); !value.isEmpty()) {
            if (!isIceChars(value, 256))
                refuse("an ice-pwd attribute is malformed");
            (section ? section->icePwd : summary.icePwd) = value;
        } else if (QString value = attributeValue(line, u"mid"); !value.isEmpty() && section) {
            if (!isToken(value, 64))
                refuse("a mid attribute is malformed");
            section->mid = value;
        } else if (QString value = attributeValue(line, u"rtpmap"); !value.isEmpty() && section) {
            // For "111 opus/48000/2" the space is at 3, the payload type is 111 and the encoding
            // is "opus"; clock rate and channels are dropped.
            const qsizetype space = value.indexOf(u' ');
            if (space <= 0 || !isDigits(QStringView(value).left(space), 3))
                refuse("an rtpmap attribute is malformed");
            const int pt = QStringView(value).left(space).toInt();
            const QStringView encoding = QStringView(value).mid(space + 1).split(u'/').first();
            if (!isToken(encoding, 64))
                refuse("an rtpmap attribute is malformed");
            // A mapping for a number the m= line does not list is dropped, which also discards
            // numbers above 127, since the m= line cannot hold them.
            if (section->payloadTypes.contains(pt) && !section->encodings.contains(pt))
                section->encodings.insert(pt, encoding.toString().toUpper());
        } else if (line.startsWith(u"a=candidate:")) {
            // Only the check matters here; the returned line is not kept. The error is rethrown as
            // InvalidDescription so that read() reports one kind for malformed text.
            try {
                candidateLine(line.mid(2).toString());
            } catch (const WebRtcError &) {
                refuse("a candidate inside the description is malformed");
            }
        }
    }
    if (lineNo == 0)
        refuse("the description is empty");
    return summary;
}

// Returns the candidate without a leading "a=" and without trailing line ends, otherwise
// unchanged. An empty string is refused, so an end-of-candidates marker has to be handled before
// this call.
QString SdpReader::candidateLine(const QString &candidate)
{
    if (candidate.size() > kMaxCandidateLength)
        refuseCandidate("the candidate is too long");
    QStringView line(candidate);
    if (line.startsWith(u"a="))
        line = line.mid(2);
    while (line.endsWith(u'\r') || line.endsWith(u'\n'))
        line.chop(1);
    if (!line.startsWith(u"candidate:"))
        refuseCandidate("the candidate does not start with candidate:");
    for (QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            refuseCandidate("the candidate holds characters outside printable ASCII");
    // Empty parts are kept on purpose: a doubled space yields an empty field, which each field's
    // check refuses. Eight fields are the minimum, and extensions come in pairs, so 8, 10 or 12
    // fields pass and 9 does not.
    const auto fields = line.mid(10).split(u' ');
    // foundation component transport priority address port "typ" type [name value]…
    if (fields.size() < 8 || (fields.size() - 8) % 2 != 0)
        refuseCandidate("the candidate has the wrong number of fields");
    if (!isIceChars(fields[0], 32))
        refuseCandidate("the candidate's foundation is malformed");
    if (!isDigits(fields[1], 3) || fields[1].toInt() < 1 || fields[1].toInt() > 256)
        refuseCandidate("the candidate's component is malformed");
    if (fields[2].compare(u"udp", Qt::CaseInsensitive) != 0 && fields[2].compare(u"tcp", Qt::CaseInsensitive) != 0)
        refuseCandidate("the candidate's transport is not UDP or TCP");
    // Ten digits can exceed 32 bits, so the value is read as 64 bits and then compared with the
    // 32-bit maximum.
    if (!isDigits(fields[3], 10) || fields[3].toULongLong() > 0xffffffffull)
        refuseCandidate("the candidate's priority is malformed");
    // Only the characters are checked, so a host name passes as well as an IP address.
    if (!isToken(fields[4], 255))
        refuseCandidate("the candidate's address is malformed");
    if (!isDigits(fields[5], 5) || fields[5].toInt() > 65535)
        refuseCandidate("the candidate's port is malformed");
    if (fields[6] != u"typ")
        refuseCandidate("the candidate has no type");
    static const QStringList types{QStringLiteral("host"), QStringLiteral("srflx"), QStringLiteral("prflx"),
                                   QStringLiteral("relay")};
    if (!types.contains(fields[7].toString()))
        refuseCandidate("the candidate's type is unknown");
    for (qsizetype i = 8; i < fields.size(); ++i)
        if (!isToken(fields[i], 255))
            refuseCandidate("a candidate extension is malformed");
    return line.toString();
}

// Replaces the values at session level and in every media section, but adds no line where one is
// absent. The new values are inserted unchecked. Splitting at '\n' leaves any '\r' on the line, so
// it is put back to keep the line endings as they were.
QString SdpReader::replaceIceCredentials(const QString &sdp, const QString &ufrag, const QString &pwd)
{
    QStringList lines = sdp.split(u'\n');
    for (QString &line : lines) {
        const bool cr = line.endsWith(u'\r');
        if (line.startsWith(u"a=ice-ufrag:"))
            line = QStringLiteral("a=ice-ufrag:") + ufrag + (cr ? QStringLiteral("\r") : QString());
        else if (line.startsWith(u"a=ice-pwd:"))
            line = QStringLiteral("a=ice-pwd:") + pwd + (cr ? QStringLiteral("\r") : QString());
    }
    return lines.join(u'\n');
}

// Gives all sections of a BUNDLE group the ICE credentials of the group's first mid, the tagged
// section. With "BUNDLE 0 1", ufrag aaaa in section 0 and bbbb in section 1, section 1 gets aaaa
// and loses its candidates. Text that read() refuses, or that needs no change, comes back as it
// was.
QString SdpReader::unifyBundleTransport(const QString &sdp)
{
    SdpSummary summary;
    try {
        summary = read(sdp);
    } catch (const WebRtcError &) {
        return sdp;
    }
    QStringList lines = sdp.split(u'\n');
    QStringList group;
    // The group line counts only at session level, hence the stop at the first m= line. Trimming
    // removes the '\r' that would otherwise stick to the last mid.
    for (const QString &line : lines) {
        if (line.startsWith(u'm'))
            break;
        if (line.startsWith(QLatin1String("a=group:BUNDLE ")))
            group = line.trimmed().mid(15).split(u' ', Qt::SkipEmptyParts);
    }
    if (group.size() < 2)
        return sdp;
    int tag = -1;
    for (int i = 0; i < summary.media.size(); ++i)
        if (summary.media[i].mid == group.first())
            tag = i;
    if (tag < 0)
        return sdp;
    // The tagged section may inherit its credentials from the session level.
    const QString ufrag = summary.media[tag].iceUfrag.isEmpty() ? summary.iceUfrag : summary.media[tag].iceUfrag;
    const QString pwd = summary.media[tag].icePwd.isEmpty() ? summary.icePwd : summary.media[tag].icePwd;
    bool differs = false;
    // A section without credentials of its own does not count as different.
    for (const auto &m : summary.media)
        if (group.contains(m.mid) && ((!m.iceUfrag.isEmpty() && m.iceUfrag != ufrag) || (!m.icePwd.isEmpty() && m.icePwd != pwd)))
            differs = true;
    if (!differs || ufrag.isEmpty() || pwd.isEmpty())
        return sdp;
    QStringList out;
    int section = -1;
    // The section counter can index summary.media because read() accepted this text and appended
    // one entry per m= line.
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("m=")))
            ++section;
        // The tagged section, sections outside the group and session-level lines are copied
        // untouched. In the others, candidates and the end marker are dropped, since they were
        // listed under the credentials being replaced.
        const bool other = section >= 0 && section != tag && group.contains(summary.media[section].mid);
        const bool cr = line.endsWith(u'\r');
        const QString end = cr ? QStringLiteral("\r") : QString();
        if (other && line.startsWith(QLatin1String("a=ice-ufrag:")))
            out.append(QStringLiteral("a=ice-ufrag:") + ufrag + end);
        else if (other && line.startsWith(QLatin1String("a=ice-pwd:")))
            out.append(QStringLiteral("a=ice-pwd:") + pwd + end);
        else if (other && (line.startsWith(QLatin1String("a=candidate:")) || line.startsWith(QLatin1String("a=end-of-candidates"))))
            continue;
        else
            out.append(line);
    }
    return out.join(u'\n');
}

} // namespace quelt::webrtc

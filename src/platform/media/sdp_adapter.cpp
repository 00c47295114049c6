/*
 * Reads and rewrites SDP text between a peer and webrtcbin, with one active audio stream at the
 * centre. read() extracts the facts about that stream; toWebrtcbin() reduces the peer's text to it
 * and sets the other streams aside as rejected blocks, which toPeer() can put back at their old
 * positions in our own text. withTelephoneEvent() and revise() make smaller changes to a finished
 * text. Each call parses its input afresh and keeps no state, and index -1 stands for the session
 * part throughout.
 */
#include "sdp_adapter.h"

#include "sdp_document.h"

#include <QRandomGenerator>
#include <array>

namespace {

using Direction = MediaSession::Direction;

// The order must match the values of Direction: directionOf casts a position in this array to the
// enum, and directionName uses the enum as a position.
const std::array<QString, 4> kDirectionNames = {QStringLiteral("sendrecv"),
                                                 QStringLiteral("sendonly"),
                                                 QStringLiteral("recvonly"),
                                                 QStringLiteral("inactive")};

// Compares whole lines, and the first match wins. No direction line gives nullopt rather than a
// default, so that read() can go on to the session part.
std::optional<Direction> directionOf(const SdpDocument &doc, int index)
{
    for (const QString &line : doc.lines(index)) {
        for (size_t i = 0; i < kDirectionNames.size(); ++i)
            if (line == u"a=" + kDirectionNames[i])
                return Direction(i);
    }
    return std::nullopt;
}

void setDirection(SdpDocument &doc, int index, Direction direction)
{
    // An old direction may stand in either part, so both are cleared first; two contradicting
    // lines could remain otherwise.
    for (const QString &name : kDirectionNames) {
        doc.removeAttributes(-1, name);
        doc.removeAttributes(index, name);
    }
    doc.addAttribute(index, SdpAdapter::directionName(direction));
}

// The media attribute, or the session one when the stream has none.
QString attributeOf(const SdpDocument &doc, int index, const QString &name)
{
    if (auto value = doc.attribute(index, name))
        return *value;
    return doc.attribute(-1, name).value_or(QString());
}

int firstActiveAudio(const SdpDocument &doc)
{
    // A port of 0 marks a rejected stream. Requiring four fields (kind, port, protocol, one
    // format) also lets callers use fields 1 and 2 without checking.
    for (int i = 0; i < doc.mediaCount(); ++i) {
        const QStringList fields = doc.mediaLine(i);
        if (fields.size() >= 4 && fields[0] == u"audio" && fields[1] != u"0")
            return i;
    }
    return -1;
}

struct Candidate
{
    QString address;
    // Kept as text because toPeer() copies it straight into the m= line.
    QString port;
    quint32 priority = 0;
    QString type;
    bool udp = false;
    int component = 0;
};

std::optional<Candidate> parseCandidate(const QString &value)
{
    // foundation component transport priority address port "typ" type ...
    const QStringList f = value.split(u' ', Qt::SkipEmptyParts);
    // Eight fields are the least that reach the type in f[7]; anything after it is ignored.
    if (f.size() < 8 || f[6] != u"typ")
        return std::nullopt;
    Candidate c;
    // Text that is no number becomes component 0, which defaultCandidate then skips.
    c.component = f[1].toInt();
    c.udp = f[2].compare(u"udp", Qt::CaseInsensitive) == 0;
    c.priority = f[3].toUInt();
    c.address = f[4];
    c.port = f[5];
    c.type = f[7];
    return c;
}

// The candidate most likely to work for a peer that looks only at c= and m=: a relay before a
// reflexive address before a host one, the highest priority within a kind.
std::optional<Candidate> defaultCandidate(const SdpDocument &doc, int index)
{
    auto rank = [](const QString &type) {
        if (type == u"relay")
            return 3;
        if (type == u"srflx")
            return 2;
        if (type == u"prflx")
            return 1;
        return 0;
    };
    std::optional<Candidate> best;
    for (const QString &value : doc.attributes(index, QStringLiteral("candidate"))) {
        auto c = parseCandidate(value);
        // Only UDP candidates of component 1, the RTP one, can stand in the c= and m= lines.
        if (!c || !c->udp || c->component != 1)
            continue;
        // The kind outweighs the priority: srflx with priority 100 (rank 2) beats host with
        // priority 200 (rank 0). On a full tie the earlier candidate stays.
        if (!best || rank(c->type) > rank(best->type)
            || (rank(c->type) == rank(best->type) && c->priority > best->priority))
            best = c;
    }
    return best;
}

SdpAdapter::Codec codecOf(const SdpDocument &doc, int index, const QString &format)
{
    SdpAdapter::Codec codec;
    bool ok = false;
    codec.payloadType = format.toInt(&ok);
    if (!ok)
        return {};
    // For format 111, the value "111 opus/48000/2" gives the name opus and the rate 48000; the
    // channel count is not kept. A missing rate becomes 0.
    for (const QString &map : doc.attributes(index, QStringLiteral("rtpmap"))) {
        const qsizetype space = map.indexOf(u' ');
        if (space < 0 || map.left(space) != format)
            continue;
        const QStringList parts = map.mid(space + 1).split(u'/');
        codec.name = parts.value(0);
        codec.clockRate = parts.value(1).toInt();
        return codec;
    }
    // The static payload types that need no rtpmap.
    if (codec.payloadType == 0)
        codec.name = QStringLiteral("PCMU");
    else if (codec.payloadType == 8)
        codec.name = QStringLiteral("PCMA");
    codec.clockRate = 8000;
    return codec;
}

void lowerEncodingNames(SdpDocument &doc, int index)
{
    // Edits the document's lines in place. The space before and the slash after the name confine
    // the replacement to the encoding name, as in "111 OPUS/48000/2".
    for (QString &line : doc.lines(index)) {
        if (!line.startsWith(u"a=rtpmap:"))
            continue;
        line.replace(QStringLiteral(" OPUS/"), QStringLiteral(" opus/"));
        line.replace(QStringLiteral(" TELEPHONE-EVENT/"), QStringLiteral(" telephone-event/"));
    }
}

void dropTrickleOption(SdpDocument &doc, int index)
{
    // The values are copied out before the lines are removed, so that other options survive:
    // "trickle renomination" comes back as "renomination", while "trickle" alone leaves no line.
    const QStringList values = doc.attributes(index, QStringLiteral("ice-options"));
    doc.removeAttributes(index, QStringLiteral("ice-options"));
    for (const QString &value : values) {
        QStringList tokens = value.split(u' ', Qt::SkipEmptyParts);
        tokens.removeAll(QStringLiteral("trickle"));
        if (!tokens.isEmpty())
            doc.addAttribute(index, QStringLiteral("ice-options"), tokens.join(u' '));
    }
}

} // namespace

bool SdpAdapter::sends(Direction d)
{
    return d == Direction::SendRecv || d == Direction::SendOnly;
}

bool SdpAdapter::receives(Direction d)
{
    return d == Direction::SendRecv || d == Direction::RecvOnly;
}

QString SdpAdapter::directionName(Direction d)
{
    return kDirectionNames[size_t(d)];
}

// Gives our side's direction. If the peer offers sendonly and we want sendrecv, send is false
// because the peer does not receive, recv is true, and the result is recvonly.
SdpAdapter::Direction SdpAdapter::answerDirection(Direction offered, Direction wanted)
{
    // We may send what the peer receives, and receive what it sends.
    const bool send = receives(offered) && sends(wanted);
    const bool recv = sends(offered) && receives(wanted);
    if (send && recv)
        return Direction::SendRecv;
    if (send)
        return Direction::SendOnly;
    if (recv)
        return Direction::RecvOnly;
    return Direction::Inactive;
}

SdpAdapter::AudioFacts SdpAdapter::read(const QString &sdp)
{
    const SdpDocument doc = SdpDocument::parse(sdp);
    AudioFacts facts;
    facts.mediaIndex = firstActiveAudio(doc);
    if (facts.mediaIndex < 0)
        throw MediaError("SDP has no active audio stream");
    const int i = facts.mediaIndex;
    const QStringList fields = doc.mediaLine(i);
    // The substring matches both SAVP and SAVPF profiles.
    if (!fields[2].contains(u"SAVP"))
        throw MediaError("SDP audio stream is not DTLS-SRTP");
    // The stream's own direction comes first, then the session's, then sendrecv, which is SDP's
    // default.
    facts.direction = directionOf(doc, i).value_or(directionOf(doc, -1).value_or(Direction::SendRecv));
    facts.iceUfrag = attributeOf(doc, i, QStringLiteral("ice-ufrag"));
    facts.icePwd = attributeOf(doc, i, QStringLiteral("ice-pwd"));
    facts.fingerprint = attributeOf(doc, i, QStringLiteral("fingerprint")).simplified();
    facts.setup = attributeOf(doc, i, QStringLiteral("setup")).trimmed();
    facts.mid = doc.attribute(i, QStringLiteral("mid")).value_or(QString());
    facts.iceLite = doc.attribute(-1, QStringLiteral("ice-lite")).has_value();
    facts.candidates = int(doc.attributes(i, QStringLiteral("candidate")).size());
    // Collected first and chosen after the loop, because opus may be listed behind the telephone
    // events and its clock rate decides between them.
    QList<Codec> events;
    for (const QString &format : fields.mid(3)) {
        const Codec codec = codecOf(doc, i, format);
        if (!codec.isValid())
            continue;
        // The first opus format wins; later ones are ignored.
        if (!facts.opus.isValid() && codec.name.compare(u"opus", Qt::CaseInsensitive) == 0)
            facts.opus = codec;
        else if (codec.name.compare(u"telephone-event", Qt::CaseInsensitive) == 0)
            events << codec;
    }
    for (const Codec &codec : events) {
        // The first event is a fallback until one with the clock rate of opus turns up. With opus
        // at 48000 and events at 8000 and 48000, the second replaces the first; in the opposite
        // order the first stays.
        if (!facts.telephoneEvent.isValid()
            || (codec.clockRate == facts.opus.clockRate
                && facts.telephoneEvent.clockRate != facts.opus.clockRate))
            facts.telephoneEvent = codec;
    }
    return facts;
}

SdpAdapter::PeerForWebrtcbin SdpAdapter::toWebrtcbin(const QString &peerSdp,
                                                     const QString &midWhenMissing)
{
    SdpDocument doc = SdpDocument::parse(peerSdp);
    const AudioFacts facts = read(peerSdp);
    PeerForWebrtcbin out;
    out.peerHasMid = !facts.mid.isEmpty();

    // Everything but the audio stream leaves; each one gets a rejecting line in our answer.
    QStringList rejectedMids;
    // Backwards, so that removing a stream does not shift the indexes still to be visited.
    // Prepending puts the blocks back in ascending order, which toPeer() needs when it inserts
    // them. For video, audio, application the recorded positions are 0 and 2.
    for (int i = doc.mediaCount() - 1; i >= 0; --i) {
        if (i == facts.mediaIndex)
            continue;
        QStringList fields = doc.mediaLine(i);
        RejectedMedia rejected;
        rejected.position = i;
        fields[1] = QStringLiteral("0");
        // One format is enough for a rejected stream, and the m= syntax wants at least one.
        while (fields.size() > 4)
            fields.removeLast();
        rejected.block << u"m=" + fields.join(u' ');
        if (auto mid = doc.attribute(i, QStringLiteral("mid"))) {
            rejected.block << u"a=mid:" + *mid;
            rejectedMids << *mid;
        }
        out.rejected.prepend(rejected);
        doc.removeMedia(i);
    }
    // The other streams are gone, so the audio stream is now the first, wherever it stood before.
    const int audio = 0;

    if (auto group = doc.attribute(-1, QStringLiteral("group"))) {
        QStringList tokens = group->split(u' ', Qt::SkipEmptyParts);
        for (const QString &mid : rejectedMids)
            tokens.removeAll(mid);
        doc.removeAttributes(-1, QStringLiteral("group"));
        // The first token is the group's kind, so more than one means that a mid is left. "BUNDLE
        // 0 1" without 1 becomes "BUNDLE 0"; a bare "BUNDLE" is dropped.
        if (tokens.size() > 1)
            doc.addAttribute(-1, QStringLiteral("group"), tokens.join(u' '));
    }
    // peerHasMid was recorded earlier, so it still tells what the peer itself sent.
    if (!out.peerHasMid)
        doc.addAttribute(audio, QStringLiteral("mid"), midWhenMissing);

    // Copies session-wide values down to the stream, where a value of its own takes precedence.
    for (const QString &name : {QStringLiteral("ice-ufrag"), QStringLiteral("ice-pwd"),
                               QStringLiteral("fingerprint"), QStringLiteral("setup")}) {
        if (!doc.attribute(audio, name))
            if (auto value = doc.attribute(-1, name))
                doc.addAttribute(audio, name, *value);
    }
    // The peer's real direction is lost from this text; read() on the original still gives it.
    setDirection(doc, audio, Direction::SendRecv);
    out.sdp = doc.toText();
    return out;
}

QString SdpAdapter::toPeer(const QString &localSdp, const ToPeerOptions &options)
{
    SdpDocument doc = SdpDocument::parse(localSdp);
    const int audio = firstActiveAudio(doc);
    if (audio < 0)
        throw MediaError("local SDP has no audio stream");

    dropTrickleOption(doc, -1);
    dropTrickleOption(doc, audio);
    setDirection(doc, audio, options.direction);
    lowerEncodingNames(doc, audio);

    // Gathering must have produced a usable candidate by now, since the c= and m= lines are filled
    // from it.
    const auto candidate = defaultCandidate(doc, audio);
    if (!candidate)
        throw MediaError("no ICE candidate was gathered");
    // Only an IPv6 address contains a colon.
    const QString family = candidate->address.contains(u':') ? QStringLiteral("IP6")
                                                               : QStringLiteral("IP4");
    doc.setLine(audio, QStringLiteral("c="), u"IN " + family + u' ' + candidate->address);
    QStringList fields = doc.mediaLine(audio);
    fields[1] = candidate->port;
    doc.setMediaLine(audio, fields);
    if (!doc.attribute(audio, QStringLiteral("end-of-candidates")))
        doc.addAttribute(audio, QStringLiteral("end-of-candidates"));

    if (!options.keepMid) {
        doc.removeAttributes(audio, QStringLiteral("mid"));
        // The group names streams by their mid, so it cannot stay once the mid is gone.
        doc.removeAttributes(-1, QStringLiteral("group"));
    }
    if (options.isAnswer) {
        // webrtcbin copies the offer's session id into its answer; ours is our own.
        if (auto origin = doc.line(-1, QStringLiteral("o="))) {
            QStringList o = origin->split(u' ');
            // The fields are user name, session id, version, network type, address type and
            // address; a shorter line is left as it is.
            if (o.size() >= 6) {
                // Staying below 2^62 keeps the id within a signed 64-bit number.
                o[1] = QString::number(QRandomGenerator::global()->bounded(Q_INT64_C(1) << 62));
                doc.setLine(-1, QStringLiteral("o="), o.join(u' '));
            }
        }
    }
    // Comes last because inserting ahead of the audio stream would make its index stale. With
    // audio alone and positions 0 and 2, the first block goes before it and the second to the end;
    // qMin keeps a position within the current count.
    for (const RejectedMedia &rejected : options.rejected)
        doc.insertMedia(qMin(rejected.position, doc.mediaCount()), rejected.block);
    return doc.toText();
}

QString SdpAdapter::withTelephoneEvent(const QString &sdp, int payloadType, int clockRate)
{
    SdpDocument doc = SdpDocument::parse(sdp);
    const int audio = firstActiveAudio(doc);
    if (audio < 0)
        throw MediaError("SDP has no audio stream");
    const QString pt = QString::number(payloadType);
    QStringList fields = doc.mediaLine(audio);
    // Whole formats are compared, so 10 is not found in 101. A payload type already listed returns
    // the text untouched, whatever codec it names.
    if (fields.mid(3).contains(pt))
        return sdp;
    fields << pt;
    doc.setMediaLine(audio, fields);
    doc.addAttribute(audio, QStringLiteral("rtpmap"),
                     pt + u" telephone-event/" + QString::number(clockRate));
    doc.addAttribute(audio, QStringLiteral("fmtp"), pt + u" 0-16");
    return doc.toText();
}

QString SdpAdapter::revise(const QString &sdp, Direction direction, const QString &setup)
{
    SdpDocument doc = SdpDocument::parse(sdp);
    const int audio = firstActiveAudio(doc);
    if (audio < 0)
        throw MediaError("SDP has no audio stream");
    setDirection(doc, audio, direction);
    // An empty setup keeps the present one. A new one replaces it in both parts, so no older role
    // remains beside it.
    if (!setup.isEmpty()) {
        doc.removeAttributes(-1, QStringLiteral("setup"));
        doc.removeAttributes(audio, QStringLiteral("setup"));
        doc.addAttribute(audio, QStringLiteral("setup"), setup);
    }
    if (auto origin = doc.line(-1, QStringLiteral("o="))) {
        QStringList o = origin->split(u' ');
        if (o.size() >= 6) {
            // A changed description needs a higher version under the same session id: version 2
            // becomes 3. A version that cannot be read counts as 0 and becomes 1.
            o[2] = QString::number(o[2].toULongLong() + 1);
            doc.setLine(-1, QStringLiteral("o="), o.join(u' '));
        }
    }
    return doc.toText();
}

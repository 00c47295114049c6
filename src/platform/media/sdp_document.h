#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// An SDP body as lines: the session part and one block per m= line, each kept in its order.
// Edits work on whole lines, so everything this side does not touch passes through unchanged.
class SdpDocument
{
public:
    // Splits text into lines (CRLF or LF); empty lines are dropped. Throws MediaError when the
    // text does not start with "v=" or holds a line that is not "<letter>=...".
    static SdpDocument parse(const QString &text);
    // The lines joined with CRLF, ending with CRLF.
    [[nodiscard]] QString toText() const;

    // Index -1 stands for the session part, 0.. for the media blocks.
    [[nodiscard]] int mediaCount() const { return int(m_media.size()); }
    [[nodiscard]] QStringList &lines(int index);
    [[nodiscard]] const QStringList &lines(int index) const;

    // The m= line split into its fields: media, port, proto, formats...
    [[nodiscard]] QStringList mediaLine(int index) const;
    void setMediaLine(int index, const QStringList &fields);
    [[nodiscard]] QString mediaType(int index) const;

    // The value of the first "a=name:value" (or "" for a bare "a=name"); nothing when absent.
    [[nodiscard]] std::optional<QString> attribute(int index, const QString &name) const;
    // The values of every "a=name..." line, in order.
    [[nodiscard]] QStringList attributes(int index, const QString &name) const;
    // Removes every "a=name..." line; gives how many went.
    int removeAttributes(int index, const QString &name);
    // Appends "a=name" or "a=name:value" to the block.
    void addAttribute(int index, const QString &name, const QString &value = {});
    // The first line starting with prefix ("o=", "c="), or nothing.
    [[nodiscard]] std::optional<QString> line(int index, const QString &prefix) const;
    // Replaces the first line starting with prefix, or inserts one where SDP wants it.
    void setLine(int index, const QString &prefix, const QString &value);

    void insertMedia(int position, const QStringList &block);
    void removeMedia(int index);

private:
    QStringList m_session;
    QList<QStringList> m_media;
};

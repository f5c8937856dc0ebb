#include "util/wildcard.h"

#include <QList>
#include <QVarLengthArray>

namespace {

bool sameChar(QChar patternChar, QChar nameChar)
{
    return patternChar == nameChar || patternChar == QLatin1Char('?');
}

// Lower-cases text without allocating when it is ASCII and fits the buffer; other texts go through
// QString::toLower so that the result is the same as lower-casing the whole string.
class LowerText {
public:
    explicit LowerText(QStringView text)
    {
        m_buffer.resize(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80) {
                m_fallback = text.toString().toLower();
                m_view = m_fallback;
                return;
            }
            m_buffer[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
        }
        m_view = QStringView(m_buffer.constData(), m_buffer.size());
    }
    LowerText(const LowerText&) = delete;
    LowerText& operator=(const LowerText&) = delete;

    QStringView view() const { return m_view; }

private:
    QVarLengthArray<char16_t, 256> m_buffer;
    QString m_fallback;
    QStringView m_view;
};

// Every match ends with the pattern's text after its last star matched, character after character, against
// the end of the name (a pattern ending in a star leaves nothing to check). Testing that first rejects most
// names at once, such as every "x.txt" against "*.doc", without changing any result.
bool tailCanMatch(QStringView name, QStringView pattern)
{
    const QStringView tail = pattern.sliced(pattern.lastIndexOf(QLatin1Char('*')) + 1);
    if (tail.size() > name.size())
        return false;
    const QStringView nameTail = name.last(tail.size());
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (!sameChar(tail[i], nameTail[i]))
            return false;
    }
    return true;
}

} // namespace

bool WildcardMatch(QStringView name, QStringView pattern)
{
    if (pattern.isEmpty() || !tailCanMatch(name, pattern))
        return false;
    const qsizetype nameEnd = name.size();
    const qsizetype patternEnd = pattern.size();
    // Each attempt starts one name character later; the pattern's start is not anchored.
    for (qsizetype start = 0;; ++start) {
        qsizetype n = start;
        qsizetype p = 0;
        bool starSeen = false;
        bool matchedSinceStar = false;
        bool failed = false;
        while (n < nameEnd) {
            if (p < patternEnd && pattern[p] == QLatin1Char('*')) {
                if (p + 1 == patternEnd)
                    return true;
                starSeen = true;
                matchedSinceStar = false;
                ++p;
                continue;
            }
            if (p < patternEnd && sameChar(pattern[p], name[n])) {
                ++n;
                ++p;
                if (n == nameEnd && p == patternEnd)
                    return true;
                matchedSinceStar = true;
                continue;
            }
            // A mismatch, or the pattern ran out before the name.
            if (!starSeen || matchedSinceStar) {
                failed = true;
                break;
            }
            // Still right after the star: its following character differs from this name character,
            // so the star takes the name character.
            ++n;
        }
        if (!failed) {
            // The name is used up: only a lone trailing star is left to match nothing; no later start
            // can do better.
            return pattern.sliced(p) == u"*";
        }
    }
}

bool WildcardMatch(const QString& name, const QString& pattern)
{
    return WildcardMatch(QStringView(name), QStringView(pattern));
}

bool MatchesPatternList(QStringView name, QStringView list)
{
    if (list.isEmpty())
        return false;
    const LowerText lowerName(name);
    // Pieces from the last to the first.
    qsizetype end = list.size();
    while (end >= 0) {
        const qsizetype bar = end > 0 ? list.lastIndexOf(QLatin1Char('|'), end - 1) : -1;
        const QStringView piece = list.sliced(bar + 1, end - bar - 1);
        if (!piece.isEmpty() && WildcardMatch(lowerName.view(), LowerText(piece).view()))
            return true;
        end = bar;
    }
    return false;
}

bool MatchesPatternList(const QString& name, const QString& list)
{
    return MatchesPatternList(QStringView(name), QStringView(list));
}

PatternList::PatternList(QStringView list)
{
    if (list.isEmpty())
        return;
    const auto pieces = list.split(QLatin1Char('|'));
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        if (!it->isEmpty())
            m_pieces.push_back(it->toString().toLower());
    }
}

bool PatternList::matches(QStringView name) const
{
    if (m_pieces.empty())
        return false;
    const LowerText lowerName(name);
    for (const QString& piece : m_pieces) {
        if (WildcardMatch(lowerName.view(), QStringView(piece)))
            return true;
    }
    return false;
}

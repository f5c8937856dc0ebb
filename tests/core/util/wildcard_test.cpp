/*
 * Tests WildcardMatch and the '|'-separated pattern lists. In WildcardMatch "*" and "?" are
 * wildcards, a match may start anywhere in the name but must end at its end, and once a star has
 * matched something a later mismatch is not retried. Pattern lists are lower-cased and tried piece
 * by piece, both by the one-off MatchesPatternList and by the pre-split PatternList. Two random
 * tests compare these against references: stepByStepMatch for WildcardMatch, and the one-off call
 * for PatternList. Fixed seeds make every run draw the same pairs.
 */
#include "util/wildcard.h"

#include <gtest/gtest.h>
#include <random>

namespace {

struct MatchCase {
    QString name;
    QString pattern;
    bool match;
};

} // namespace

TEST(WildcardMatch, UnanchoredStartAnchoredEnd)
{
    const MatchCase cases[] = {
        {"index.asp", "*.asp", true},
        {"a.aspx", "*.asp", false},
        {"mytest.doc", "test.*", true},
        {"test.doc", "test.*", true},
        {"test", "test.*", false},
        {"abc", "abc", true},
        {"xabc", "abc", true},
        {"abcx", "abc", false},
        {"ab", "abc", false},
        {"abc", "A*", false},
        // A later start rescues a failed attempt.
        {"a.b.asp", "*.asp", true},
        {"x.asp.asp", "*.asp", true},
        // "?" stands for exactly one character, anywhere.
        {"abc", "a?c", true},
        {"xabc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"a1b2", "a?b?", true},
        {"notes", "?", true},
        // "*" in the middle and at the end.
        {"report2008.txt", "report*.txt", true},
        {"aXb", "a*b", true},
        {"abd", "a*?d", true},
        {"x.txt", "*.*", true},
        {"readme", "*.*", false},
        {"anything", "*", true},
        // Once something matched after a star, a mismatch ends the attempt: no backtracking.
        {"aXbYb", "a*b", false},
        {"abcd", "a*?d", false},
        // When the name runs out, only a single trailing star may be left.
        {"a", "a*", true},
        {"a", "a**", false},
        {"ab", "a**", true},
        {"ab", "ab?", false},
        {"", "*", true},
        {"", "**", false},
        {"", "?", false},
        // An empty pattern matches nothing.
        {"abc", "", false},
        {"", "", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.match) << c.name.toStdString() << " ~ " << c.pattern.toStdString();
}

TEST(MatchesPatternList, PiecesLowerCasedAndTriedInTurn)
{
    const MatchCase cases[] = {
        {"index.ASP", "*.asp|*.htm|test.*", true},
        {"PAGE.HTM", "*.asp|*.htm", true},
        {"mytest.doc", "test.*", true},
        {"a.aspx", "*.asp", false},
        {"a.doc", "*.asp|*.htm", false},
        {"x.txt", "||*.TXT|", true},
        {"anything", "", false},
        {"x", "|", false},
        {"x", "||", false},
        {"", "*", true},
        {"", "", false},
        // Letters beyond ASCII are lower-cased too.
        {QStringLiteral("Ärger.TXT"), QStringLiteral("ä*.txt"), true},
        {QStringLiteral("ärger.txt"), QStringLiteral("Ä*|*.doc"), true},
        {QStringLiteral("备份.TXT"), QStringLiteral("备*.txt"), true},
        {QStringLiteral("备份.txt"), QStringLiteral("份*.doc"), false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchesPatternList(c.name, c.pattern), c.match) << c.name.toStdString() << " ~ " << c.pattern.toStdString();
        EXPECT_EQ(PatternList(c.pattern).matches(c.name), c.match) << c.name.toStdString() << " ~ " << c.pattern.toStdString();
    }
    EXPECT_TRUE(PatternList(QStringLiteral("|")).isEmpty());
    EXPECT_FALSE(PatternList(QStringLiteral("|*.txt")).isEmpty());
}

namespace {

// The matching rules written out step by step, without the shortcuts of the library, as an oracle.
bool stepByStepMatch(const QString& name, const QString& pattern)
{
    if (pattern.isEmpty())
        return false;
    auto same = [](QChar p, QChar n) { return p == n || p == QLatin1Char('?'); };
    // The "start == 0" condition gives an empty name one attempt, which is how "" matches "*"
    // through the final check below.
    for (int start = 0; start < name.size() || start == 0; ++start) {
        int n = start;
        int p = 0;
        // afterStar is the pattern index just after the last star seen, -1 before any.
        // matchedSinceStar records whether a character was consumed since that star; once it is
        // set, a mismatch ends the attempt.
        int afterStar = -1;
        bool matchedSinceStar = false;
        bool failed = false;
        // advance consumes one character of both name and pattern and reports success only when
        // both end together.
        auto advance = [&] {
            ++n;
            ++p;
            if (n == name.size() && p == pattern.size())
                return true;
            matchedSinceStar = true;
            return false;
        };
        while (n < name.size() && !failed) {
            // Past the end of the pattern pc is null and never matches, so leftover name
            // characters fail the attempt. This anchors the end, so "abcx" fails against "abc".
            const QChar pc = p < pattern.size() ? pattern[p] : QChar();
            if (pc == QLatin1Char('*')) {
                // A star that is the pattern's last character accepts whatever is left of the
                // name.
                if (p == pattern.size() - 1)
                    return true;
                afterStar = p + 1;
                p = afterStar;
                matchedSinceStar = false;
            } else if (!pc.isNull() && same(pc, name[n])) {
                if (advance())
                    return true;
            } else if (afterStar < 0 || matchedSinceStar) {
                failed = true;
            } else if (same(pattern[afterStar], name[n])) {
                p = afterStar;
                if (advance())
                    return true;
            } else {
                // The star absorbs this name character and the same pattern character is tried
                // against the next one.
                ++n;
            }
        }
        // When the name runs out without failing, only a single trailing star may remain. "a" ~
        // "a**" leaves "**" and is false, while "ab" ~ "a**" reaches the last star with "b" still
        // to match and returns true above.
        if (!failed)
            return pattern.mid(p) == QLatin1String("*");
    }
    return false;
}

QString randomText(std::mt19937& random, const QString& letters, int maxLength)
{
    QString text;
    // The length is drawn from 0 to maxLength inclusive, so empty texts occur too.
    const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
    for (int i = 0; i < length; ++i)
        text += letters.at(std::uniform_int_distribution<int>(0, int(letters.size()) - 1)(random));
    return text;
}

} // namespace

TEST(WildcardMatch, AgreesWithTheStepByStepRulesOnRandomPairs)
{
    // Names of up to 9 characters from "abc." meet patterns of up to 6 from "abc.*?", 50000 times.
    std::mt19937 random(1601);
    int matches = 0;
    for (int round = 0; round < 50000; ++round) {
        const QString name = randomText(random, QStringLiteral("abc."), 9);
        const QString pattern = randomText(random, QStringLiteral("abc.*?"), 6);
        const bool expected = stepByStepMatch(name, pattern);
        ASSERT_EQ(WildcardMatch(name, pattern), expected) << name.toStdString() << " ~ " << pattern.toStdString();
        matches += expected;
    }
    // Both bounds require each outcome to be common, so a matcher that nearly always gave one
    // answer would fail here.
    EXPECT_GT(matches, 1000);
    EXPECT_LT(matches, 49000);
}

// The pre-split list and the one-off call take different paths (ASCII buffer, long names, non-ASCII
// fallback); they must agree on every name.
TEST(MatchesPatternList, PatternListAgreesOnRandomNamesAndLists)
{
    std::mt19937 random(20080512);
    const QString nameLetters = QStringLiteral("aAbB.xÄä");
    const QString patternLetters = QStringLiteral("aAbB.Ää*?|");
    auto pick = [&](const QString& letters, int maxLength) { return randomText(random, letters, maxLength); };
    int matches = 0;
    for (int round = 0; round < 3000; ++round) {
        const QString list = pick(patternLetters, 12);
        const PatternList patterns(list);
        for (int i = 0; i < 5; ++i) {
            QString name = pick(nameLetters, 10);
            // Every fifth name gets 300 'B's in front of it.
            if (i == 4)
                name = QString(300, QLatin1Char('B')) + name;
            // The one-off call is the reference that the pre-split list must agree with.
            const bool expected = MatchesPatternList(name, list);
            ASSERT_EQ(patterns.matches(name), expected) << name.toStdString() << " ~ " << list.toStdString();
            matches += expected;
        }
    }
    // Both outcomes must have been exercised.
    EXPECT_GT(matches, 100);
    EXPECT_LT(matches, 3000 * 5 - 100);
}

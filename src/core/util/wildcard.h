#pragma once
// Wildcard patterns ("*" any run of characters, "?" any one character) and "|"-separated pattern lists,
// as used by the name filters of backup tasks.
#include <QString>
#include <QStringView>
#include <vector>

// Case-sensitive match of name against pattern. The pattern may match from any start position in the
// name but must reach the name's end: "test.*" matches "mytest.doc", "*.asp" does not match "a.aspx".
// After a "*" the pattern resumes at the first name character equal to the one after the star, without
// backtracking. An empty pattern matches nothing.
bool WildcardMatch(QStringView name, QStringView pattern);
bool WildcardMatch(const QString& name, const QString& pattern);

// True when the lower-cased name matches one of the lower-cased pieces of list, split at "|".
// Empty pieces never match; an empty list matches nothing. Allocates nothing for ASCII names and pieces
// of up to 256 characters.
bool MatchesPatternList(QStringView name, QStringView list);
bool MatchesPatternList(const QString& name, const QString& list);

// A pattern list split and lower-cased once, for matching many names; same results as MatchesPatternList.
// Safe to use from several threads at once (matches() is const and keeps no state).
class PatternList {
public:
    PatternList() = default;
    explicit PatternList(QStringView list);

    bool matches(QStringView name) const;
    // True when no piece can ever match (empty list or only empty pieces).
    bool isEmpty() const { return m_pieces.empty(); }

private:
    std::vector<QString> m_pieces; // lower-cased, non-empty, last piece of the list first
};

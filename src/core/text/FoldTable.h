#pragma once
// How each character below U+0250 folds under one way of folding, found once by
// that folding itself: the folders (TextFolder for the search and the answers,
// CaseFolder for the meeting filter) go through it a run between white space at a
// time, and a run holding a character it does not cover goes through the folding
// whole. Casing context and canonical composition never reach across white space,
// so runs fold alone.
#include <QString>
#include <array>
#include <functional>

struct FoldTable {
    static constexpr char16_t size = 0x250;
    static constexpr quint16 apart = 0xFFFF; // the offset of a character folded only with its whole run
    enum Kind : quint8 {
        complex,    // folded only with its whole run
        simple,     // folds alone to one character
        simpleSpace // the same, and white space
    };

    explicit FoldTable(const std::function<QString(const QString&)>& fold);

    // What each character folds to when it can stand for itself inside a run
    // (nothing in its folding combines with a neighbour): pool[offset, offset + length).
    std::array<quint16, size> offset{}; // into `pool`, or `apart`
    std::array<quint8, size> length{};
    std::array<bool, size> same{};   // folds to itself
    std::array<char16_t, size> to{}; // the one character it folds to alone, else 0
    std::array<Kind, size> kind{};
    // Whether every ASCII character folds as it lowers, those after the space alone.
    bool asciiLowers = true;
    QString pool;
};

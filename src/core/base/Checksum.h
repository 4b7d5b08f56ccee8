#pragma once
#include <QByteArrayView>
#include <QtGlobal>

// A fast 64-bit checksum of bytes kept on disk or in memory (not cryptographic: it
// finds damage, not forgery). Its values are stored in the start-up cache and in
// packed texts, so it never changes.
quint64 checksum64(QByteArrayView bytes);

#pragma once
// Writes AAC packets into a Core Audio Format file: 'caff' header, 'desc',
// 'chan', 'kuki' (the AudioSpecificConfig inside an elementary stream
// descriptor), 'data' and, once the count is known, 'pakt' with each packet's
// size, the valid frames and the encoder's priming. The file appears under its
// name only when finish() succeeds, as every library file: owner-only, and a link
// or anything else at its name is replaced, never written through.
#include "base/Expected.h"

#include <QByteArray>
#include "store/FileIO.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct CafAacFormat {
    int sampleRate = 48000;
    int channels = 1;
    int bitRate = 128000; // average, for the descriptor
    QByteArray audioSpecificConfig;
};

class CafWriter {
public:
    static constexpr int framesPerPacket = 1024;

    explicit CafWriter(const QString& path);
    Expected<void, QString> open(const CafAacFormat& format);
    Expected<void, QString> appendPacket(const uint8_t* data, int size);
    // validFrames < 0: every frame of the packets after the priming.
    Expected<void, QString> finish(int primingFrames, qint64 validFrames = -1);
    void cancel();

    qint64 packetCount() const { return qint64(m_sizes.size()); }

private:
    Expected<void, QString> write(const char* data, qint64 size);

    QString m_path;
    std::unique_ptr<FileIO::StagedFile> m_file;
    qint64 m_written = 0;
    std::vector<uint32_t> m_sizes;
    qint64 m_dataSizeOffset = 0;
    qint64 m_dataBytes = 0;
    bool m_open = false;
};

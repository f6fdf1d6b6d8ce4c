// Texts from exchange files and logs come as bytes: UTF-8 where they are
// valid UTF-8, otherwise one character per byte (Latin-1), which is how the
// older programs wrote their umlauts.
#pragma once

#include <QByteArrayView>
#include <QString>

inline QString DecodeText(const char* data, qsizetype size) {
  const QByteArrayView bytes(data, size);
  return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

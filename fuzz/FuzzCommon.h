/*
 * Turns the raw input of a fuzz run into a QByteArray and gives the targets one way to state a
 * property. FUZZ_CHECK prints the failed condition with its place and aborts, which the fuzzer
 * takes as a crash. The macro needs <cstdio> and <cstdlib> from the file that uses it.
 */
#pragma once
// Shared pieces of the fuzz targets.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    // This constructor copies the bytes, so the result may outlive the fuzzer's buffer.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Stops the run with a message when a property does not hold.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                               \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)

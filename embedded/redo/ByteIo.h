/*
 * Reads and writes the redo file's binary fields in little-endian order. ByteWriter appends
 * fixed-width integers and length-prefixed byte strings to a caller's array. ByteReader reads them
 * back in the same order and records a failure instead of reading past the end.
 */
#pragma once

// Little-endian writing and bounds-checked reading of the redo file's
// binary fields.

#include <QByteArray>
#include <QString>

#include <cstring>
#include <type_traits>

namespace emb::redo {

class ByteWriter
{
public:
    explicit ByteWriter(QByteArray &out) : m_out(out) {}

    template<typename T>
    void put(T v)
    {
        // The value goes through its unsigned type so that shifting a negative value is well
        // defined; byte i holds bits 8i..8i+7, lowest first.
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        U u = U(v);
        char b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            b[i] = char((u >> (8 * i)) & 0xff);
        m_out.append(b, sizeof(T));
    }
    void bytes(const QByteArray &b)
    {
        // A byte string is a 32-bit length followed by the raw bytes, and a QString is written as
        // its UTF-8 bytes.
        put<quint32>(quint32(b.size()));
        m_out.append(b);
    }
    void str(const QString &s) { bytes(s.toUtf8()); }

private:
    QByteArray &m_out;
};

class ByteReader
{
public:
    ByteReader(const char *data, qsizetype size) : m_p(data), m_end(data + size) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_p == m_end; }

    template<typename T>
    T get()
    {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        // A short read clears ok, jumps to the end so that every later read also fails, and
        // returns zero. Callers check ok() once after a run of reads.
        if (m_end - m_p < qsizetype(sizeof(T))) {
            m_ok = false;
            m_p = m_end;
            return T(0);
        }
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= U(U(quint8(m_p[i])) << (8 * i));
        m_p += sizeof(T);
        return T(u);
    }
    QByteArray bytes()
    {
        const quint32 n = get<quint32>();
        // The length prefix is checked against the bytes that remain, so a corrupt length can
        // never read past the buffer.
        if (!m_ok || quint64(m_end - m_p) < n) {
            m_ok = false;
            m_p = m_end;
            return {};
        }
        QByteArray b(m_p, qsizetype(n));
        m_p += n;
        return b;
    }
    QString str() { return QString::fromUtf8(bytes()); }

private:
    const char *m_p;
    const char *m_end;
    bool m_ok = true;
};

} // namespace emb::redo

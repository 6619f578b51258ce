#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace quelt::crypto {

// SHA-256 over a run of pieces (the processor's SHA instructions where it
// has them), for files hashed as they arrive.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void addData(QByteArrayView data);
    // The digest of everything added; the stream is spent afterwards.
    QByteArray result();

private:
    struct FreeContext {
        void operator()(EVP_MD_CTX *ctx) const;
    };
    std::unique_ptr<EVP_MD_CTX, FreeContext> m_ctx;
};

} // namespace quelt::crypto

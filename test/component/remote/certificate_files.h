// SPDX-License-Identifier: Apache-2.0
//
// Certificates and keys of many kinds, made by OpenSSL.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "standalone/base/file.h"
#include "test/support/folder.h"

namespace lookhaven::remote {

// NAME.pem with NAME.key for each name, valid for 90 days; made once.
inline const std::filesystem::path& CertificateFiles() {
    static const test::TemporaryFolder folder;
    static const bool is_made = [] {
        const std::string script = "cd " + folder.Path().string() + R"( && exec 2>/dev/null
own() { openssl req -x509 -nodes -days 90 -keyout $1.key -out $1.pem -subj "/CN=${3:-$1}" -newkey $2 ${4:+-addext $4}; }
own ec "ec -pkeyopt ec_paramgen_curve:prime256v1" nvr subjectAltName=DNS:nvr,IP:192.0.2.7 &&
own other "ec -pkeyopt ec_paramgen_curve:secp384r1" && own rsa rsa:2048 && own short rsa:1024 && own ed ed25519 &&
own p521 "ec -pkeyopt ec_paramgen_curve:secp521r1" && own spaced rsa:2048 "no host" &&
own client rsa:2048 client extendedKeyUsage=clientAuth && own ca rsa:2048 "Test CA" || exit 1
for name in leaf renewed; do
    openssl req -new -nodes -newkey rsa:2048 -keyout $name.key -subj /CN=nvr | openssl x509 -req -days 60 -CA ca.pem \
        -CAkey ca.key -set_serial $RANDOM$$ -extfile <(echo subjectAltName=DNS:nvr) -out $name.pem || exit 1
done
openssl pkey -in rsa.key -aes128 -passout pass:secret -out locked.key
openssl ec -in ec.key -outform DER -out half.der && printf '\001\002\003\004' | dd of=half.der bs=1 seek=20 conv=notrunc
(echo "-----BEGIN EC PRIVATE KEY-----"; base64 -w64 half.der; echo "-----END EC PRIVATE KEY-----") > half.key
cat leaf.pem ca.pem > chain.pem; cat ca.pem leaf.pem > reversed.pem; cat leaf.pem other.pem > stranger.pem
(cat leaf.pem; sed 3,5d ca.pem) > damaged.pem; cat ec.pem ec.key > both.pem
)";
        base::WriteFileAtomically(folder / "make", script);
        return std::system(("bash " + (folder / "make").string()).c_str()) == 0;
    }();
    EXPECT_TRUE(is_made);
    return folder.Path();
}

inline std::string File(const std::string& name) {
    return base::ReadFile(CertificateFiles() / name);
}

}  // namespace lookhaven::remote

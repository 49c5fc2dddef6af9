// SPDX-License-Identifier: Apache-2.0
//
// The web server's certificate: which pairs are taken, and that the files belong together whatever happens.
#include "standalone/admin/certificate.h"

#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standalone/admin/certificate_folder.h"
#include "standalone/admin/change.h"
#include "standalone/admin/web_server.h"
#include "standalone/base/clock.h"
#include "standalone/base/file.h"
#include "standalone/remote/certificate_pair.h"
#include "standalone/store/servers.h"
#include "standalone/store/users.h"
#include "test/component/store/store_fixture.h"

namespace lookhaven::admin {
namespace {

using store::Engine;
using store::EngineName;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr std::int64_t kDay = 86'400;

// NAME.pem with NAME.key for each name, valid for 90 days; made once.
const std::filesystem::path& Files() {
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

std::string File(const std::string& name) {
    return base::ReadFile(Files() / name);
}

CertificateOffer Offer(const std::string& name) {
    return {File(name + ".pem"), File(name + ".key")};
}

TEST(CertificatePair, IsTakenWhereBrowsersWillTakeIt) {
    const struct {
        const char* chain;
        const char* key;
        const char* refusal = nullptr;  // null: it is taken
        std::int64_t later_s = 60;
    } rows[] = {
        {"ec.pem", "ec.key"},
        {"other.pem", "other.key"},
        {"rsa.pem", "rsa.key"},
        {"chain.pem", "leaf.key"},
        {"leaf.pem", "leaf.key"},
        {"both.pem", "both.pem"},
        {"reversed.pem", "ca.key", "certificate 2 of the file is not the issuer"},
        {"stranger.pem", "leaf.key", "certificate 2 of the file is not the issuer"},
        {"damaged.pem", "leaf.key", "certificate 2 of the file is damaged"},
        {"rsa.key", "rsa.key", "there is no certificate"},
        {"rsa.pem", "rsa.pem", "there is no private key"},
        {"rsa.pem", "locked.key", "encrypted with a password"},
        {"rsa.pem", "leaf.key", "that of another certificate"},
        {"ec.pem", "half.key", "its private half is of another key"},
        {"short.pem", "short.key", "of a kind that not all browsers know"},
        {"ed.pem", "ed.key", "of a kind that not all browsers know"},
        {"p521.pem", "p521.key", "of a kind that not all browsers know"},
        {"client.pem", "client.key", "something else than a web server"},
        {"spaced.pem", "spaced.key", "names no valid host"},
        {"rsa.pem", "rsa.key", "has expired", 91 * kDay},
        {"rsa.pem", "rsa.key", "is not valid yet", -kDay},
        {"chain.pem", "leaf.key", "the certificate has expired", 61 * kDay},
    };
    for (const auto& row : rows) {
        std::string refusal;
        try {
            const remote::CertificatePair pair =
                remote::ReadCertificatePair(File(row.chain), File(row.key), base::WallSeconds() + row.later_s);
            EXPECT_EQ(pair.certificates.find("PRIVATE"), std::string::npos);
            EXPECT_EQ(pair.key.find("CERTIFICATE"), std::string::npos);
            const remote::CertificatePair again =
                remote::ReadCertificatePair(pair.certificates, pair.key, base::WallSeconds() + row.later_s);
            EXPECT_EQ(again.facts.fingerprint, pair.facts.fingerprint);
        } catch (const remote::InvalidCertificate& error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal.empty(), row.refusal == nullptr) << row.chain << ' ' << row.key << ": " << refusal;
        EXPECT_THAT(refusal, HasSubstr(row.refusal == nullptr ? "" : row.refusal)) << row.chain << ' ' << row.key;
    }
    const std::string large(remote::kMaxKeyBytes + 1, ' ');
    EXPECT_THROW(remote::ReadCertificatePair(File("rsa.pem"), File("rsa.key") + large, base::WallSeconds() + 60),
                 remote::InvalidCertificate);
}

TEST(CertificatePair, IsTrustedByWhoKnowsItOrItsIssuer) {
    const struct {
        const char* known;
        const char* shown;
        bool is_trusted;
    } rows[] = {{"ec.pem", "ec.pem", true},         {"leaf.pem", "chain.pem", true}, {"chain.pem", "renewed.pem", true},
                {"leaf.pem", "renewed.pem", false}, {"ec.pem", "rsa.pem", false},    {"ca.key", "ec.pem", false},
                {"chain.pem", "ca.pem", false}};
    for (const auto& row : rows) {
        EXPECT_EQ(remote::IsTrustedThrough(File(row.known), File(row.shown)), row.is_trusted)
            << row.known << ' ' << row.shown;
    }
}

class CertificateTest : public store::StoreTest {
  protected:
    std::filesystem::path Made() const {
        base::Installation::CreateFolders(folder_ / "home");
        return folder_ / "home";
    }
    // "ec": whose pair is on the disk, and fits.
    std::string OnDisk() const {
        const std::filesystem::path tls = installation_.TlsFolder();
        for (const char* name : {"ec", "rsa", "other"}) {
            if (base::ReadFile(tls / "certificate.pem") == File(std::string(name) + ".pem")) {
                remote::ReadCertificatePair(base::ReadFile(tls / "certificate.pem"), base::ReadFile(tls / "key.pem"),
                                            base::WallSeconds() + 60);
                return name;
            }
        }
        return "another";
    }
    Json::Value Replace(const std::string& name, const Actor& actor, const Reload& reload) {
        return ReplaceCertificate(store_, installation_, actor, Offer(name), reload);
    }

    const base::Installation installation_{Made()};
    const Actor manager_{store::Users(store_).Add("bob", "correct horse", store::Privilege::kManager).id, "bob",
                         "192.0.2.7"};
    const Actor viewer_{store::Users(store_).Add("eve", "correct horse", store::Privilege::kViewer).id, "eve", ""};
    const Reload is_away_ = [](const std::string&) { return false; };
};

TEST_P(CertificateTest, IsReplacedWithAllThatIsKnownOfIt) {
    const std::filesystem::path tls = installation_.TlsFolder();
    EXPECT_TRUE(CurrentCertificate(installation_).isNull());
    EXPECT_THROW(Replace("ec", viewer_, is_away_), Forbidden);
    EXPECT_THROW(ExamineCertificate(store_, installation_, viewer_, Offer("ec")), Forbidden);
    base::WriteFileAtomically(tls / "made-here", "sums");
    EXPECT_FALSE(Replace("ec", manager_, is_away_)["reloaded"].asBool());
    store::RecordingServers(store_).Add({.name = "Watcher"}, std::string(64, 'a'));
    store::RecordingServers(store_).Add(
        {.name = "Annex", .address = "192.0.2.1", .port = 1, .certificate = File("other.pem")}, std::string(64, 'b'));

    const Json::Value told = ExamineCertificate(store_, installation_, manager_, Offer("rsa"));
    EXPECT_EQ(told["pairedHosts"].size(), 1U) << told;
    EXPECT_EQ(told["pairedHosts"][0], "Watcher") << "Annex is asked by this host, and does not know its certificate";
    EXPECT_EQ(ExamineCertificate(store_, installation_, manager_, Offer("ec"))["pairedHosts"].size(), 0U);
    EXPECT_EQ(OnDisk(), "ec") << "nothing was changed";

    std::string asked_for;
    const Json::Value done = Replace("rsa", manager_, [&](const std::string& fingerprint) {
        asked_for = fingerprint;
        return OnDisk() == "rsa";
    });
    EXPECT_TRUE(done["reloaded"].asBool());
    EXPECT_EQ(asked_for, CurrentCertificate(installation_)["fingerprint"].asString());
    EXPECT_EQ(OnDisk(), "rsa");
    EXPECT_EQ(base::ReadFile(tls / "made-here"), "sums") << "what else lies there stays";
    EXPECT_FALSE(std::filesystem::exists(installation_.Home() / "tls.new"));
    for (const std::filesystem::path& file : {tls / "key.pem", tls / "certificate.pem"}) {
        EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
    }
    const std::vector<std::string> entries = Audited();
    EXPECT_THAT(entries, ElementsAre(HasSubstr("certificate.set web server {"), HasSubstr("192.0.2.7")));
    const std::string key = File("rsa.key");
    EXPECT_THAT(entries[0] + base::ReadFile(tls / "certificate.pem"), Not(HasSubstr(key.substr(100, 64))));
    EXPECT_THAT(done.toStyledString(), Not(HasSubstr("PRIVATE")));
}

TEST_P(CertificateTest, ComesBackWhereTheWebServerRefusesTheNewOne) {
    Replace("ec", manager_, is_away_);
    const std::string before = CurrentCertificate(installation_)["fingerprint"].asString();
    std::vector<std::string> shown;
    const auto refuse_new = [&](const std::string& fingerprint) {
        shown.push_back(OnDisk());
        return fingerprint == before ? true : throw WebServerRefused("it says no");
    };
    try {
        Replace("other", manager_, refuse_new);
        ADD_FAILURE() << "taken";
    } catch (const WebServerRefused& error) {
        EXPECT_STREQ(error.what(), "it says no; the certificate from before is in use again");
    }
    EXPECT_THAT(shown, ElementsAre("other", "ec")) << "what the web server reads each time";
    EXPECT_EQ(OnDisk(), "ec");
    EXPECT_EQ(Audited().size(), 3U) << "there, and back";
    const auto fail = [](const std::string&) -> bool { throw std::runtime_error("out of order"); };
    EXPECT_THROW(Replace("other", manager_, fail), std::runtime_error);
    EXPECT_EQ(OnDisk(), "ec");
    EXPECT_FALSE(std::filesystem::exists(installation_.Home() / "tls.new"));
}

TEST_P(CertificateTest, FitsItsKeyWheneverAProcessDies) {
    Replace("ec", manager_, is_away_);
    const struct {
        bool is_exchanged;
        const char* left;
    } rows[] = {{false, "ec"}, {true, "other"}};
    for (const auto& row : rows) {
        const pid_t child = ::fork();
        if (child == 0) {
            CertificateFolder folder(installation_);
            folder.Prepare(File("other.pem"), File("other.key"));
            if (row.is_exchanged) {
                folder.Exchange();
            }
            ::_exit(0);  // without its destructor, as when it is killed
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(std::filesystem::exists(installation_.Home() / "tls.new"));
        EXPECT_EQ(OnDisk(), row.left);
    }
    {
        const CertificateFolder held(installation_);  // deletes nothing that it has not made
        EXPECT_THROW(Replace("rsa", manager_, is_away_), StillNeeded) << "nobody waits for the web server of another";
    }
    Replace("rsa", manager_, is_away_);
    EXPECT_EQ(base::ReadFile(installation_.Home() / "tls.before/key.pem"), File("ec.key"))
        << "the last pair that a web server took";
    EXPECT_EQ(OnDisk(), "rsa");
    EXPECT_FALSE(std::filesystem::exists(installation_.Home() / "tls.new"));
}

TEST_P(CertificateTest, LeavesAFolderAloneThatIsNotAsTheServerMadeIt) {
    const std::filesystem::path tls = installation_.TlsFolder();
    std::filesystem::create_directory(tls / "archive");
    EXPECT_THROW(Replace("ec", manager_, is_away_), store::InvalidRecord);
    EXPECT_TRUE(std::filesystem::exists(tls / "archive"));
    std::filesystem::rename(tls, folder_ / "elsewhere");
    std::filesystem::create_directory_symlink(folder_ / "elsewhere", tls);
    EXPECT_THROW(Replace("ec", manager_, is_away_), store::InvalidRecord);
    EXPECT_TRUE(std::filesystem::is_symlink(tls));
    EXPECT_TRUE(Audited().empty());
}

LOOKHAVEN_ON_BOTH_ENGINES(CertificateTest);

}  // namespace
}  // namespace lookhaven::admin

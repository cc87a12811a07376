#include "Platform/Net/HTTPHeaders.h"
#include "Platform/Net/ServerTrust.h"
#include "Platform/Net/Streams.h"
#include "Platform/Net/URL.h"
#include "Platform/Net/URLError.h"
#include "Platform/Net/URLResponse.h"

#include "Harness/LocaleGuard.h"
#include "Harness/TestSupport.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::net;

TEST(URLTest, ParsesComponentsAndDecodesUserInfo) {
  auto u = URL::fromString("https://me%40x.org:p%3Ass@api.example.org:8443/v1/posts/all.xml?results=5#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->host(), "api.example.org");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/v1/posts/all.xml");
  EXPECT_EQ(u->query(), "results=5");
  EXPECT_EQ(u->fragment(), "top");
  EXPECT_EQ(u->user(), "me@x.org");
  EXPECT_EQ(u->password(), "p:ss");
  EXPECT_EQ(u->lastPathComponent(), "all.xml");
  EXPECT_EQ(u->pathExtension(), "xml");
  EXPECT_EQ(URL::fromString("http://h/")->effectivePort(), 80);
}

TEST(URLTest, RejectsTextThatIsNoURL) {
  for (const char* text : {"", "http://exa mple.org/", "http://h/%zz", "http://h/a b"})
    EXPECT_FALSE(URL::fromString(text)) << text;
  EXPECT_TRUE(URL::fromString("relative/path"));
}

TEST(URLTest, ResolvesRelativeAndAppendsComponents) {
  auto base = URL::fromString("https://h.org/api/v1/");
  EXPECT_EQ(URL::fromString("posts?x=1", *base)->absoluteString(), "https://h.org/api/v1/posts?x=1");
  EXPECT_EQ(URL::fromString("/root", *base)->absoluteString(), "https://h.org/root");
  EXPECT_EQ(URL::fromString("http://other/x", *base)->absoluteString(), "http://other/x");
  EXPECT_EQ(URL::fromString("https://h.org/api")->appendingPathComponent("").absoluteString(), "https://h.org/api/");
}

TEST(URLTest, RedactsUserInfoForLogs) {
  auto u = URL::fromString("https://alice:secret@h.org/p?q=1");
  EXPECT_EQ(u->redactedString(), "https://***@h.org/p?q=1");
  EXPECT_EQ(u->withoutUserInfo().absoluteString(), "https://h.org/p?q=1");
  EXPECT_EQ(URL::fromString("https://h.org/")->redactedString(), "https://h.org/");
}

TEST(HTTPHeadersTest, CaseInsensitiveLookupKeepsFirstSpelling) {
  HTTPHeaders h;
  h.set("ETag", "\"a\"");
  h.set("etag", "\"b\"");
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(h.fields()[0].first, "ETag");
  EXPECT_EQ(h.value("ETAG"), "\"b\"");
  EXPECT_EQ(h.valueExact("ETag"), "\"b\"");
  EXPECT_FALSE(h.valueExact("etag"));
  h.add("Set-Cookie", "a=1");
  h.add("set-cookie", "b=2");
  EXPECT_EQ(h.value("Set-Cookie"), "a=1, b=2");
  h.remove("SET-COOKIE");
  EXPECT_FALSE(h.contains("set-cookie"));
}

TEST(HTTPURLResponseTest, ContentTypeAndLengthFromHeaders) {
  HTTPHeaders h;
  h.set("Content-Type", "Text/XML; Charset=\"ISO-8859-1\"");
  h.set("Content-Length", "42");
  HTTPURLResponse r(*URL::fromString("http://h/"), 200, h);
  EXPECT_EQ(r.mimeType(), "text/xml");
  EXPECT_EQ(r.textEncodingName(), "iso-8859-1");
  EXPECT_EQ(r.expectedContentLength(), 42);
  HTTPURLResponse bare(*URL::fromString("http://h/"), 204, {});
  EXPECT_FALSE(bare.mimeType());
  EXPECT_EQ(bare.expectedContentLength(), -1);
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(404), "not found");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(299), "success");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(599), "server error");
}

// Header, media type and charset names compare in ASCII case also where the C library does not
// pair "i" with "I" (Turkish).
TEST(HTTPHeadersTest, NamesMediaTypesAndCharsetsKeepTheirCaseRulesInTurkish) {
  kesto::test::LocaleGuard turkish("tr_TR.UTF-8");
  KESTO_SKIP_WITHOUT_LOCALE(turkish);
  HTTPHeaders h;
  h.set("If-Range", "\"v1\"");
  h.set("IF-RANGE", "\"v2\"");
  h.add("Content-Disposition", "inline");
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.fields()[0].first, "If-Range");
  EXPECT_EQ(h.value("if-range"), "\"v2\"");
  EXPECT_EQ(h.value("CONTENT-DISPOSITION"), "inline");
  h.remove("if-range");
  EXPECT_FALSE(h.contains("If-Range"));
  h.set("Content-Type", "APPLICATION/XHTML+XML; CHARSET=ISO-8859-9");
  HTTPURLResponse r(*URL::fromString("HTTP://I.EXAMPLE/"), 200, h);
  EXPECT_EQ(r.mimeType(), "application/xhtml+xml");
  EXPECT_EQ(r.textEncodingName(), "iso-8859-9");
  EXPECT_EQ(URL::fromString("HTTPS://I.EXAMPLE/")->scheme(), "https");
}

TEST(URLErrorTest, CarriesCodeAndFailingURL) {
  auto u = URL::fromString("https://u:p@h/x");
  fnd::Error e = makeURLError(urlerror::Cancelled, &*u);
  EXPECT_EQ(e.domain(), fnd::kURLErrorDomain);
  EXPECT_EQ(e.code(), -999);
  EXPECT_EQ(e.userInfo().at(fnd::kURLErrorKey).string(), "https://u:p@h/x");
  EXPECT_EQ(e.localizedDescription(), "cancelled");
}

TEST(StreamsTest, MemoryStreamFailsBeyondItsLimit) {
  auto s = makeMemoryOutputStream(5);
  s->open();
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_EQ(s->write(bytes, 4), 4);
  EXPECT_EQ(s->write(bytes, 4), -1);
  EXPECT_EQ(s->status(), StreamStatus::Error);
  ASSERT_TRUE(s->error());
  EXPECT_EQ(s->dataWrittenToMemory()->size(), 4u);
}

TEST(StreamsTest, FileStreamsReportOffsetsErrorsAndReplay) {
  std::string dir = test::makeTempDir();
  auto out = makeFileOutputStream(dir + "/f", false);
  out->open();
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  EXPECT_EQ(out->write(bytes, 3), 3);
  EXPECT_EQ(out->fileCurrentOffset(), 3u);
  EXPECT_TRUE(out->truncate(1));
  EXPECT_EQ(out->fileCurrentOffset(), 1u);
  out->close();
  auto in = makeFileInputStream(dir + "/f");
  EXPECT_EQ(in->length(), 1);
  in->open();
  std::uint8_t buf[8];
  EXPECT_EQ(in->read(buf, 8), 1);
  EXPECT_EQ(in->read(buf, 8), 0);
  EXPECT_EQ(in->status(), StreamStatus::AtEnd);
  auto again = in->reopened();
  again->open();
  EXPECT_EQ(again->read(buf, 8), 1);

  auto missing = makeFileInputStream(dir + "/none");
  missing->open();
  EXPECT_EQ(missing->status(), StreamStatus::Error);
  EXPECT_EQ(missing->read(buf, 8), -1);
  auto unwritable = makeFileOutputStream(dir + "/no/such/dir", false);
  unwritable->open();
  EXPECT_EQ(unwritable->status(), StreamStatus::Error);
  const std::uint8_t more[] = {'x'};
  EXPECT_EQ(unwritable->write(more, 1), -1);
  unwritable->close();
  EXPECT_EQ(unwritable->status(), StreamStatus::Error);  // closing keeps the failure
  unwritable->open();
  EXPECT_EQ(unwritable->status(), StreamStatus::Error);  // and a failed stream stays failed
}

TEST(StreamsTest, AFileOutputStreamOpenedAgainAppendsWhereItStopped) {
  std::string dir = test::makeTempDir();
  auto out = makeFileOutputStream(dir + "/f", false);
  const std::uint8_t ab[] = {'a', 'b'}, cd[] = {'c', 'd'};
  EXPECT_EQ(out->write(ab, 2), -1);  // not open yet
  out->open();
  EXPECT_EQ(out->write(ab, 2), 2);
  out->close();
  EXPECT_EQ(out->status(), StreamStatus::Closed);
  EXPECT_EQ(out->write(cd, 2), -1);
  out->open();  // the second opening keeps what the first wrote
  EXPECT_EQ(out->fileCurrentOffset(), 2u);
  EXPECT_EQ(out->write(cd, 2), 2);
  EXPECT_EQ(out->fileCurrentOffset(), 4u);
  out->close();
  EXPECT_EQ(test::readFile(dir + "/f"), "abcd");

  // A new stream on the same file starts it afresh unless asked to append.
  auto appending = makeFileOutputStream(dir + "/f", true);
  appending->open();
  EXPECT_EQ(appending->fileCurrentOffset(), 4u);
  appending->close();
  auto fresh = makeFileOutputStream(dir + "/f", false);
  fresh->open();
  EXPECT_EQ(fresh->fileCurrentOffset(), 0u);
  fresh->close();
  EXPECT_EQ(test::readFile(dir + "/f"), "");
}

namespace {
std::vector<Certificate> chainOf(const test::TestIdentity& id) {
  return Certificate::fromPEM(test::readFile(id.certPath));
}
}  // namespace

TEST(ServerTrustTest, CertificatesFromGarbageAreRefused) {
  EXPECT_FALSE(Certificate::fromDER({}));
  EXPECT_FALSE(Certificate::fromDER({0x30, 0x03, 0x01, 0x02, 0x03}));
  auto c = Certificate::fromPEM(test::testPKI().caPEM);
  ASSERT_EQ(c.size(), 1u);
  fnd::Data withTrailer = c[0].der();
  withTrailer.push_back(0);
  EXPECT_FALSE(Certificate::fromDER(withTrailer));
  EXPECT_FALSE(c[0].publicKeyInfo().empty());
}

TEST(ServerTrustTest, SSLPolicyChecksChainDatesAndHost) {
  test::TrustTestCA anchors;
  const auto& pki = test::testPKI();
  EXPECT_EQ(ServerTrust(chainOf(pki.localhost), "localhost", 443).evaluate(), TrustResult::Unspecified);
  EXPECT_EQ(ServerTrust(chainOf(pki.localhost), "127.0.0.1", 443).evaluate(), TrustResult::Unspecified);

  ServerTrust wrong(chainOf(pki.wrongHost), "localhost", 443);
  EXPECT_EQ(wrong.evaluate(), TrustResult::RecoverableTrustFailure);
  wrong.setPolicyBasicX509();
  EXPECT_EQ(wrong.evaluate(), TrustResult::Unspecified) << "basic X.509 ignores the name";

  EXPECT_EQ(ServerTrust(chainOf(pki.expired), "localhost", 443).evaluate(), TrustResult::RecoverableTrustFailure);
  EXPECT_EQ(ServerTrust(chainOf(pki.selfSigned), "localhost", 443).evaluate(), TrustResult::RecoverableTrustFailure);
  // The leaf without its intermediate cannot be chained to the root.
  auto leafOnly = chainOf(pki.localhost);
  leafOnly.resize(1);
  EXPECT_EQ(ServerTrust(leafOnly, "localhost", 443).evaluate(), TrustResult::RecoverableTrustFailure);
}

TEST(ServerTrustTest, ExplicitAnchorsReplaceTheStore) {
  test::TrustTestCA anchors;
  const auto& pki = test::testPKI();
  ServerTrust t(chainOf(pki.localhost), "localhost", 443);
  t.setAnchorCertificates(Certificate::fromPEM(pki.selfSigned.certPEM));
  EXPECT_EQ(t.evaluate(), TrustResult::RecoverableTrustFailure);
  t.setAnchorCertificates(Certificate::fromPEM(pki.intermediatePEM));
  EXPECT_EQ(t.evaluate(), TrustResult::RecoverableTrustFailure) << "an intermediate is no root";
  t.setAnchorCertificates(Certificate::fromPEM(pki.caPEM));
  EXPECT_EQ(t.evaluate(), TrustResult::Unspecified);
}

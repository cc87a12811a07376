#include "Network/Image/NetImageResponseSerializer.h"
#include "Network/NetMultipartFormData.h"
#include "Network/NetNetworking.h"
#include "Network/NetQueryString.h"
#include "Network/NetURLRequestSerialization.h"
#include "Network/NetURLResponseSerialization.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/XmlDocument.h"
#include "Platform/Net/URLError.h"
#include "Platform/Net/URLResponse.h"
#include "Platform/UI/Image.h"

#include "Harness/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace kesto;

namespace {
fnd::Value dict(std::initializer_list<std::pair<const std::string, fnd::Value>> items) {
  return fnd::Value(fnd::Dictionary(items));
}
std::string query(const fnd::Value& params) { return *NetQueryStringFromParameters(params, fnd::kUTF8StringEncoding); }
std::string bodyText(const net::URLRequest& r) {
  return r.httpBody() ? std::string(r.httpBody()->begin(), r.httpBody()->end()) : std::string();
}
}  // namespace

TEST(QueryStringTest, FlattensSortsAndEscapes) {
  EXPECT_EQ(query(dict({})), "");
  EXPECT_EQ(query(dict({{"b", 2}, {"a", 1}})), "a=1&b=2");
  EXPECT_EQ(query(dict({{"a", 1}, {"B", 2}})), "B=2&a=1");
  EXPECT_EQ(query(dict({{"flag", nullptr}})), "flag");
  EXPECT_EQ(query(dict({{"q", "a b&c"}})), "q=a%20b%26c");
  EXPECT_EQ(query(dict({{"k", "\xC3\xA9"}})), "k=%C3%A9");
  EXPECT_EQ(query(dict({{"on", true}, {"off", false}, {"pi", 1.5}})), "off=0&on=1&pi=1.5");
  EXPECT_EQ(query(dict({{"user", dict({{"name", "n"}, {"age", 3}})}})), "user[age]=3&user[name]=n");
  EXPECT_EQ(query(dict({{"tags", fnd::Array{"x", "y"}}})), "tags[]=x&tags[]=y");
  EXPECT_EQ(query(dict({{"k", fnd::Array{dict({{"inner", 1}})}}})), "k[][inner]=1");
  EXPECT_EQ(query(dict({{"user[email]", "a@b.c"}})), "user[email]=a%40b.c");
  EXPECT_EQ(query(dict({{"v", "[x]:/?#=+!'()*,;$"}})), "v=%5Bx%5D%3A%2F%3F%23%3D%2B%21%27%28%29%2A%2C%3B%24");
}

TEST(QueryStringTest, TextTheEncodingCannotCarryIsAnError) {
  fnd::Error error;
  EXPECT_FALSE(NetQueryStringFromParameters(dict({{"k", "\xE2\x82\xAC"}}), fnd::kASCIIStringEncoding, &error));
  EXPECT_EQ(error.domain(), kNetURLRequestSerializationErrorDomain);
  EXPECT_EQ(*NetQueryStringFromParameters(dict({{"k", "\xC3\xA9"}}), fnd::kISOLatin1StringEncoding), "k=%E9");
}

TEST(RequestSerializerTest, ParametersGoIntoTheQueryOrTheBody) {
  NetHTTPRequestSerializer s;
  auto get = s.requestWithMethod("GET", "http://h/p", dict({{"b", 2}, {"a", "x y"}}));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->url().absoluteString(), "http://h/p?a=x%20y&b=2");
  EXPECT_FALSE(get->httpBody());
  EXPECT_EQ(s.requestWithMethod("GET", "http://h/p?z=1", dict({{"a", 1}}))->url().absoluteString(), "http://h/p?z=1&a=1");
  EXPECT_EQ(s.requestWithMethod("get", "http://h/p", dict({{"a", 1}}))->url().absoluteString(), "http://h/p?a=1");
  EXPECT_EQ(s.requestWithMethod("GET", "http://h/p", dict({}))->url().absoluteString(), "http://h/p?");
  EXPECT_EQ(s.requestWithMethod("GET", "http://h/p", std::nullopt)->url().absoluteString(), "http://h/p");
  // The query goes before a fragment, where the server can see it.
  EXPECT_EQ(s.requestWithMethod("GET", "https://h/p#frag", dict({{"a", 1}}))->url().absoluteString(), "https://h/p?a=1#frag");

  auto post = s.requestWithMethod("POST", "https://h/sync", dict({{"user[email]", "e@x"}, {"user[password]", "p w"}}));
  EXPECT_EQ(post->url().absoluteString(), "https://h/sync");
  EXPECT_EQ(bodyText(*post), "user[email]=e%40x&user[password]=p%20w");
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(RequestSerializerTest, HeadersAndRequestProperties) {
  NetHTTPRequestSerializer s;
  EXPECT_TRUE(s.valueForHTTPHeaderField("User-Agent"));
  net::URLRequest base(*net::URL::fromString("http://h/"));
  base.setHTTPMethod("POST");
  base.setValueForHTTPHeaderField("text/plain", "Content-Type");
  base.setValueForHTTPHeaderField("mine", "User-Agent");
  auto r = s.requestBySerializingRequest(base, dict({{"a", 1}}), nullptr);
  EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type"), "text/plain");
  EXPECT_EQ(r->valueForHTTPHeaderField("User-Agent"), "mine");

  s.setValueForHTTPHeaderField(std::nullopt, "User-Agent");
  EXPECT_FALSE(s.requestWithMethod("GET", "http://h/", std::nullopt)->valueForHTTPHeaderField("User-Agent"));
  EXPECT_EQ(s.requestWithMethod("GET", "http://h/", std::nullopt)->timeoutInterval(), 60);
  s.setTimeoutInterval(30);
  EXPECT_EQ(s.requestWithMethod("GET", "http://h/", std::nullopt)->timeoutInterval(), 30);
  s.clearRequestProperty("timeoutInterval");
  EXPECT_EQ(s.requestWithMethod("GET", "http://h/", std::nullopt)->timeoutInterval(), 60);

  s.setAuthorizationHeaderFieldWithUsername("Aladdin", "open sesame");
  EXPECT_EQ(s.valueForHTTPHeaderField("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  s.setAuthorizationHeaderFieldWithToken("t");
  EXPECT_EQ(s.valueForHTTPHeaderField("Authorization"), "Token token=\"t\"");
  s.clearAuthorizationHeader();
  EXPECT_FALSE(s.valueForHTTPHeaderField("Authorization"));
}

TEST(RequestSerializerTest, AcceptLanguageAndUserAgentFormats) {
  EXPECT_EQ(NetAcceptLanguageHeader({"en", "fr"}), "en;q=1, fr;q=0.9");
  EXPECT_EQ(NetAcceptLanguageHeader({"a", "b", "c", "d", "e", "f", "g", "h"}),
            "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
  EXPECT_EQ(NetAcceptLanguageHeader({}), "");
  EXPECT_EQ(NetUserAgentHeader("kesto", "1.0", "Linux Debian"), "kesto/1.0 (Linux Debian)");
  EXPECT_EQ(NetUserAgentHeader("K\xC3\xA9sto", "1.0", "Linux"), "Kesto/1.0 (Linux)");
}

TEST(RequestSerializerTest, BadInputIsAnErrorNotACrash) {
  NetHTTPRequestSerializer s;
  fnd::Error error;
  EXPECT_FALSE(s.requestWithMethod("GET", "http://exa mple/", std::nullopt, &error));
  EXPECT_EQ(error.domain(), fnd::kURLErrorDomain);
  EXPECT_EQ(error.code(), net::urlerror::BadURL);

  s.setQueryStringSerializationWithBlock([](const net::URLRequest&, const fnd::Value&, fnd::Error* e) {
    *e = fnd::Error("custom", 7);
    return std::optional<std::string>();
  });
  EXPECT_FALSE(s.requestWithMethod("GET", "http://h/", dict({{"a", 1}}), &error));
  EXPECT_EQ(error.domain(), "custom");
  s.setQueryStringSerializationWithStyle(0);
  EXPECT_TRUE(s.requestWithMethod("GET", "http://h/", dict({{"a", 1}}), &error));
}

TEST(RequestSerializerTest, JSONBodiesForNonQueryMethods) {
  auto s = NetJSONRequestSerializer::serializer();
  auto post = s->requestWithMethod("POST", "http://h/", dict({{"a", 1}}));
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/json");
  EXPECT_EQ(bodyText(*post), "{\"a\":1}");
  EXPECT_EQ(s->requestWithMethod("GET", "http://h/", dict({{"a", 1}}))->url().absoluteString(), "http://h/?a=1");
}

TEST(RequestSerializerTest, PropertyListBodiesKeepTheRequestsOwnTypeAndFailWithoutABody) {
  auto s = NetPropertyListRequestSerializer::serializer();
  auto post = s->requestWithMethod("POST", "http://h/", dict({{"a", 1}}));
  ASSERT_TRUE(post);
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-plist");
  ASSERT_TRUE(post->httpBody());
  EXPECT_EQ(fnd::PropertyList::read(*post->httpBody())->dictionary().at("a").intValue(), 1);
  EXPECT_EQ(s->requestWithMethod("DELETE", "http://h/", dict({{"a", 1}}))->url().absoluteString(), "http://h/?a=1");

  net::URLRequest typed(*net::URL::fromString("http://h/"));
  typed.setHTTPMethod("PUT");
  typed.setValueForHTTPHeaderField("application/x-bplist", "Content-Type");
  EXPECT_EQ(s->requestBySerializingRequest(typed, dict({{"a", 1}}), nullptr)->valueForHTTPHeaderField("Content-Type"),
            "application/x-bplist");

  // Null cannot be written: the request still goes out, without a body, and the error says why.
  fnd::Error error;
  auto unwritable = s->requestWithMethod("POST", "http://h/", dict({{"a", fnd::Value()}}), &error);
  ASSERT_TRUE(unwritable);
  EXPECT_FALSE(unwritable->httpBody());
  EXPECT_FALSE(error.domain().empty());
  auto noParameters = s->requestWithMethod("POST", "http://h/", std::nullopt);
  EXPECT_FALSE(noParameters->valueForHTTPHeaderField("Content-Type"));
  EXPECT_FALSE(noParameters->httpBody());
}

// ---------------------------------------------------------------------------------------------

namespace {
std::shared_ptr<const net::HTTPURLResponse> reply(int status, const char* contentType) {
  net::HTTPHeaders h;
  if (contentType) h.set("Content-Type", contentType);
  return std::make_shared<net::HTTPURLResponse>(*net::URL::fromString("https://api.example.org/v1/posts"), status, h);
}
fnd::Data bytes(std::string_view s) { return fnd::Data(s.begin(), s.end()); }
}  // namespace

TEST(ResponseSerializerTest, ValidationErrorsCarryTheExactTexts) {
  auto xml = NetXMLDocumentResponseSerializer::serializer();
  fnd::Data body = bytes("<posts><post href=\"u\"/></posts>");

  std::optional<fnd::Error> error;
  fnd::Value doc = xml->responseObjectForResponse(reply(404, "text/xml"), &body, &error);
  EXPECT_TRUE(doc.objectAs<fnd::XmlDocument>()) << "only the status failed: the body is still parsed";
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kNetURLResponseSerializationErrorDomain);
  EXPECT_EQ(error->code(), net::urlerror::BadServerResponse);
  EXPECT_EQ(error->localizedDescription(), "Request failed: not found (404)");
  EXPECT_EQ(error->userInfo().at(fnd::kURLErrorKey).string(), "https://api.example.org/v1/posts");

  error.reset();
  fnd::Data html = bytes("<html/>");
  EXPECT_TRUE(xml->responseObjectForResponse(reply(200, "text/html; charset=utf-8"), &html, &error).isNull());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), net::urlerror::CannotDecodeContentData);
  EXPECT_EQ(error->localizedDescription(), "Request failed: unacceptable content-type: text/html");
  EXPECT_EQ(error->userInfo().at(kNetNetworkingOperationFailingURLResponseDataErrorKey).data(), html);

  // Both wrong: the status error on top, the type error beneath it, and no object.
  error.reset();
  EXPECT_TRUE(xml->responseObjectForResponse(reply(500, "text/html"), &html, &error).isNull());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), net::urlerror::BadServerResponse);
  ASSERT_TRUE(error->underlyingError());
  EXPECT_EQ(error->underlyingError()->code(), net::urlerror::CannotDecodeContentData);

  // An unacceptable type with an empty body is invalid without an error.
  error.reset();
  fnd::Data empty;
  EXPECT_FALSE(xml->validateResponse(reply(200, "text/html").get(), &empty, &error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(xml->validateResponse(nullptr, &body, &error));
}

TEST(ResponseSerializerTest, BrokenXMLFailsWithTheParserError) {
  auto xml = NetXMLDocumentResponseSerializer::serializer();
  fnd::Data broken = bytes("<posts><post>");
  std::optional<fnd::Error> error;
  EXPECT_TRUE(xml->responseObjectForResponse(reply(200, "application/xml"), &broken, &error).isNull());
  EXPECT_TRUE(error);
}

// A bookmark service's full reply is tens of megabytes; checking it must not hold a tree of
// several times its size while the caller reads the data itself.
TEST(ResponseSerializerTest, LargeXMLRepliesAreCheckedWithoutATreeOfSeveralTimesTheirSize) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<posts user=\"u\">\n";
  for (int i = 0; i < 80000; ++i)
    text += "  <post href=\"https://example.org/articles/" + std::to_string(i) + "\" description=\"Title " +
            std::to_string(i) + "\" extended=\"Notes\" tag=\"a b c\" time=\"2014-05-01T10:00:00Z\" shared=\"no\"/>\n";
  text += "</posts>\n";
  fnd::Data body(text.begin(), text.end());
  std::string().swap(text);
  auto field = [](const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::strlen(name)));
    return 0L;
  };
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts at the present
  const long before = field("VmRSS:");
  std::optional<fnd::Error> error;
  fnd::Value v = NetXMLDocumentResponseSerializer::serializer()->responseObjectForResponse(reply(200, "text/xml"), &body, &error);
  const double growth = static_cast<double>(field("VmHWM:") - before) * 1024.0;
  ASSERT_TRUE(v.objectAs<fnd::XmlDocument>());
  EXPECT_LT(growth, 2.0 * static_cast<double>(body.size())) << growth / (1 << 20) << " MiB for " << body.size() / (1 << 20) << " MiB";
  EXPECT_EQ(v.objectAs<fnd::XmlDocument>()->rootElement().elementChildren("post").size(), 80000u);
}

// Replies of a bookmark service's size span many reads of the parser: elements, multi-byte
// characters and the declared encoding must survive every boundary between them.
TEST(ResponseSerializerTest, LargeXMLRepliesParseWhole) {
  auto xml = NetXMLDocumentResponseSerializer::serializer();
  auto posts = [](const std::string& declaration, const std::string& accent, int count) {
    std::string text = "<?xml version=\"1.0\" encoding=\"" + declaration + "\"?>\n<posts>\n";
    for (int i = 0; i < count; ++i)
      text += "  <post href=\"https://example.org/" + std::to_string(i) + "\" description=\"caf" + accent + " " +
              std::to_string(i) + "\"/>\n";
    return text + "</posts>\n";
  };
  constexpr int kCount = 20000;  // about 1.3 MB

  std::optional<fnd::Error> error;
  for (auto [declaration, accent] : {std::pair<std::string, std::string>{"UTF-8", "\xC3\xA9"}, {"ISO-8859-1", "\xE9"}}) {
    fnd::Data body = bytes(posts(declaration, accent, kCount));
    ASSERT_GT(body.size(), 1u << 20);
    fnd::Value v = xml->responseObjectForResponse(reply(200, "text/xml"), &body, &error);
    auto doc = v.objectAs<fnd::XmlDocument>();
    ASSERT_TRUE(doc) << declaration << ": " << (error ? error->localizedDescription() : "");
    EXPECT_FALSE(error);
    auto items = doc->rootElement().elementChildren("post");
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kCount)) << declaration;
    EXPECT_EQ(items.back().attribute("href"), "https://example.org/" + std::to_string(kCount - 1));
    for (int i : {0, 4321, 12345, kCount - 1})
      EXPECT_EQ(items[static_cast<std::size_t>(i)].attribute("description"), "caf\xC3\xA9 " + std::to_string(i))
          << declaration;
  }

  // A fault far past the first read is still found, at its line.
  std::string text = posts("UTF-8", "e", kCount);
  text.replace(text.rfind("</posts>"), 8, "</post>");
  fnd::Data broken = bytes(text);
  error.reset();
  EXPECT_TRUE(xml->responseObjectForResponse(reply(200, "text/xml"), &broken, &error).isNull());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), fnd::XmlDocument::kErrorDomain);
  EXPECT_NE(error->localizedDescription().find("(line " + std::to_string(kCount + 3) + ")"), std::string::npos)
      << error->localizedDescription();
}

TEST(ResponseSerializerTest, JSONDecodingAndNullRemoval) {
  auto json = NetJSONResponseSerializer::serializer();
  std::optional<fnd::Error> error;
  for (const char* text : {" ", ""}) {
    fnd::Data d = bytes(text);
    EXPECT_TRUE(json->responseObjectForResponse(reply(200, "application/json"), &d, &error).isNull());
    EXPECT_FALSE(error) << "'" << text << "'";
  }
  fnd::Data latin1 = bytes("{\"k\":\"\xE9\"}");
  auto v = json->responseObjectForResponse(reply(200, "application/json; charset=ISO-8859-1"), &latin1, &error);
  EXPECT_EQ(v["k"].string(), "\xC3\xA9");

  fnd::Data bad = bytes("{nope");
  EXPECT_TRUE(json->responseObjectForResponse(reply(200, "application/json"), &bad, &error).isNull());
  EXPECT_TRUE(error);

  json->setRemovesKeysWithNullValues(true);
  error.reset();
  fnd::Data withNulls = bytes("{\"gone\":null,\"kept\":[null,{\"x\":null}]}");
  auto cleaned = json->responseObjectForResponse(reply(200, "application/json"), &withNulls, &error);
  ASSERT_TRUE(cleaned.isDictionary());
  EXPECT_EQ(cleaned.dictionary().size(), 1u);
  EXPECT_TRUE(cleaned["kept"].at(0).isNull());
  EXPECT_TRUE(cleaned["kept"].at(1).isDictionary());
  EXPECT_EQ(cleaned["kept"].at(1).dictionary().size(), 0u);
}

TEST(ResponseSerializerTest, PropertyListsParseAndChainTheirErrorsAboveTheStatus) {
  auto plist = NetPropertyListResponseSerializer::serializer();
  fnd::Data good = *fnd::PropertyList::write(dict({{"k", "v"}}), fnd::PropertyListFormat::Binary);
  std::optional<fnd::Error> error;
  EXPECT_EQ(plist->responseObjectForResponse(reply(200, "application/x-plist"), &good, &error)["k"].string(), "v");
  EXPECT_FALSE(error);

  // Only the status failed: the object comes back with the status error.
  EXPECT_EQ(plist->responseObjectForResponse(reply(404, "application/x-plist"), &good, &error)["k"].string(), "v");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), net::urlerror::BadServerResponse);

  // A broken list on top of a failed status: no object, the read error above the status error.
  error.reset();
  fnd::Data broken = bytes("bplist00 broken");
  EXPECT_TRUE(plist->responseObjectForResponse(reply(500, "application/x-plist"), &broken, &error).isNull());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), fnd::PropertyList::kErrorDomain);
  ASSERT_TRUE(error->underlyingError());
  EXPECT_EQ(error->underlyingError()->code(), net::urlerror::BadServerResponse);
}

// A copy takes the options its class declares; everything else is as a new serializer has it.
TEST(ResponseSerializerTest, CopiesKeepTheirClassesOwnOptionsOnly) {
  auto json = NetJSONResponseSerializer::serializerWithReadingOptions(4);
  json->setRemovesKeysWithNullValues(true);
  json->setAcceptableContentTypes(std::set<std::string>{"text/plain"});
  auto jsonCopy = std::dynamic_pointer_cast<NetJSONResponseSerializer>(json->copy());
  ASSERT_TRUE(jsonCopy);
  EXPECT_EQ(jsonCopy->readingOptions(), 4u);
  EXPECT_TRUE(jsonCopy->removesKeysWithNullValues());
  EXPECT_EQ(jsonCopy->acceptableContentTypes(), NetJSONResponseSerializer().acceptableContentTypes());

  auto xml = std::dynamic_pointer_cast<NetXMLDocumentResponseSerializer>(
      NetXMLDocumentResponseSerializer::serializerWithXMLDocumentOptions(8)->copy());
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->options(), 8u);
  auto plist = std::dynamic_pointer_cast<NetPropertyListResponseSerializer>(
      NetPropertyListResponseSerializer::serializerWithFormat(200, 2)->copy());
  ASSERT_TRUE(plist);
  EXPECT_EQ(plist->format(), 200u);
  EXPECT_EQ(plist->readOptions(), 2u);
  EXPECT_EQ(NetPropertyListResponseSerializer::serializer()->format(), 100u);

  auto request = NetPropertyListRequestSerializer::serializerWithFormat(200, 1);
  request->setValueForHTTPHeaderField(std::string("v"), "X-Kept");
  auto requestCopy = std::dynamic_pointer_cast<NetPropertyListRequestSerializer>(request->copy());
  ASSERT_TRUE(requestCopy);
  EXPECT_EQ(requestCopy->format(), 200u);
  EXPECT_EQ(requestCopy->writeOptions(), 1u);
  EXPECT_EQ(requestCopy->valueForHTTPHeaderField("X-Kept"), "v");
  auto jsonRequest = std::dynamic_pointer_cast<NetJSONRequestSerializer>(
      NetJSONRequestSerializer::serializerWithWritingOptions(3)->copy());
  ASSERT_TRUE(jsonRequest);
  EXPECT_EQ(jsonRequest->writingOptions(), 3u);
}

TEST(ResponseSerializerTest, CompoundTakesTheFirstObject) {
  auto compound = NetCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
      {NetJSONResponseSerializer::serializer(), NetXMLDocumentResponseSerializer::serializer()});
  fnd::Data body = bytes("<a/>");
  std::optional<fnd::Error> error;
  EXPECT_TRUE(compound->responseObjectForResponse(reply(200, "text/xml"), &body, &error).objectAs<fnd::XmlDocument>());
  EXPECT_FALSE(error) << "the JSON serializer's refusal is dropped";
  fnd::Data other = bytes("plain");
  EXPECT_EQ(compound->responseObjectForResponse(reply(200, "text/plain"), &other, &error).data(), other);
}

// ---------------------------------------------------------------------------------------------

namespace {
std::string readAll(net::InputStream& s, std::size_t chunk) {
  s.open();
  std::string out;
  std::vector<std::uint8_t> buf(chunk);
  for (;;) {
    auto n = s.read(buf.data(), buf.size());
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      break;
    }
    out.append(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(n));
  }
  return out;
}
}  // namespace

TEST(MultipartTest, ExactBytesAndLength) {
  NetStreamingMultipartFormData form(net::URLRequest(*net::URL::fromString("http://h/")), fnd::kUTF8StringEncoding);
  const std::string& b = form.boundary();
  ASSERT_EQ(b.size(), 25u);
  EXPECT_EQ(b.substr(0, 9), "Boundary+");
  EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 9), std::string::npos);

  form.appendPartWithFormData({'x'}, "field");
  auto r = form.requestByFinalizingMultipartFormData();
  std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nx\r\n--" + b + "--\r\n";
  EXPECT_EQ(readAll(*r.httpBodyStream(), 4096), expected);
  EXPECT_EQ(r.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(r.valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=" + b);

  NetStreamingMultipartFormData empty(net::URLRequest(*net::URL::fromString("http://h/")), fnd::kUTF8StringEncoding);
  auto unchanged = empty.requestByFinalizingMultipartFormData();
  EXPECT_FALSE(unchanged.httpBodyStream());
  EXPECT_FALSE(unchanged.valueForHTTPHeaderField("Content-Type"));
}

TEST(MultipartTest, ByteByByteEqualsOneReadAndCopiesReplay) {
  std::string dir = test::makeTempDir();
  test::writeFile(dir + "/notes.txt", "file body");
  NetStreamingMultipartFormData form(net::URLRequest(*net::URL::fromString("http://h/")), fnd::kUTF8StringEncoding);
  form.appendPartWithFormData({'1'}, "a");
  fnd::Error error;
  ASSERT_TRUE(form.appendPartWithFileURL(net::URL::fileURL(dir + "/notes.txt"), "doc", &error));
  form.appendPartWithFileData({'d', 'd'}, "blob", "b.bin", "application/octet-stream");
  auto r = form.requestByFinalizingMultipartFormData();
  auto copy = r.httpBodyStream()->reopened();
  ASSERT_TRUE(copy);
  std::string whole = readAll(*r.httpBodyStream(), 1 << 16);
  EXPECT_EQ(readAll(*copy, 1), whole);
  EXPECT_EQ(std::to_string(whole.size()), r.valueForHTTPHeaderField("Content-Length"));
  EXPECT_NE(whole.find("filename=\"notes.txt\"\r\nContent-Type: text/plain\r\n\r\nfile body\r\n"), std::string::npos);
}

TEST(MultipartTest, NamesCannotInjectHeaders) {
  NetStreamingMultipartFormData form(net::URLRequest(*net::URL::fromString("http://h/")), fnd::kUTF8StringEncoding);
  form.appendPartWithFileData({'x'}, "a\"\r\nX-Evil: 1", "f\".txt", "text/plain");
  auto r = form.requestByFinalizingMultipartFormData();
  std::string body = readAll(*r.httpBodyStream(), 4096);
  EXPECT_NE(body.find("name=\"a%22%0D%0AX-Evil: 1\"; filename=\"f%22.txt\""), std::string::npos);
  EXPECT_EQ(body.find("\r\nX-Evil"), std::string::npos);
}

TEST(MultipartTest, BadFilesAndFailingPartsAreErrors) {
  NetStreamingMultipartFormData form(net::URLRequest(*net::URL::fromString("http://h/")), fnd::kUTF8StringEncoding);
  fnd::Error error;
  EXPECT_FALSE(form.appendPartWithFileURL(*net::URL::fromString("http://h/x.txt"), "f", &error));
  EXPECT_EQ(error.localizedFailureReason(), "Expected URL to be a file URL");
  EXPECT_FALSE(form.appendPartWithFileURL(net::URL::fileURL("/no/such/file.txt"), "f", &error));
  EXPECT_EQ(error.localizedFailureReason(), "File URL not reachable.");

  // A file that shrank after it was added: the body stream fails instead of sending fewer bytes.
  std::string dir = test::makeTempDir();
  test::writeFile(dir + "/data.unknownext", std::string(1000, 'a'));
  ASSERT_TRUE(form.appendPartWithFileURL(net::URL::fileURL(dir + "/data.unknownext"), "f", &error));
  test::writeFile(dir + "/data.unknownext", std::string(10, 'a'));
  auto r = form.requestByFinalizingMultipartFormData();
  auto& stream = *r.httpBodyStream();
  stream.open();
  std::vector<std::uint8_t> buf(4096);
  std::ptrdiff_t n;
  do n = stream.read(buf.data(), buf.size());
  while (n > 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(stream.status(), net::StreamStatus::Error);
  EXPECT_TRUE(stream.error());

  // A caller's stream cannot be replayed, so the body offers no copy.
  NetStreamingMultipartFormData streamed(net::URLRequest(*net::URL::fromString("http://h/")), fnd::kUTF8StringEncoding);
  streamed.appendPartWithInputStream(net::makeDataInputStream({'s'}), "s", "s.bin", 1, "application/octet-stream");
  EXPECT_FALSE(streamed.requestByFinalizingMultipartFormData().httpBodyStream()->reopened());
}

TEST(ResponseSerializerTest, ImagesAreDecodedByThePlatformReaders) {
  auto images = NetImageResponseSerializer::serializer();
  auto decode = [&](const fnd::Data& body, const char* type) {
    std::optional<fnd::Error> error;
    return images->responseObjectForResponse(reply(200, type), &body, &error);
  };
  for (const char* format : {"png", "ico", "jpg", "bmp"}) {
    auto value = decode(ui::Image(20, 12, ui::Color::rgb(1, 0, 0)).encoded(format), "image/png");
    auto image = value.objectAs<ui::ImageObject>();
    ASSERT_TRUE(image) << format;
    EXPECT_EQ(image->image().size().width, 20) << format;
    EXPECT_EQ(image->image().size().height, 12) << format;
  }
  // A one-pixel GIF (the readers cannot write one).
  const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                     "\x00\x00\x02\x02\x44\x01\x00;";
  auto one = decode(fnd::Data(gif, gif + sizeof gif - 1), "image/gif").objectAs<ui::ImageObject>();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->image().size().width, 1);
  // Bytes that hold no image, and a type that is not an image's, give nothing.
  EXPECT_TRUE(decode(bytes("<html>not an image</html>"), "image/png").isNull());
  std::optional<fnd::Error> error;
  fnd::Data png = ui::Image(2, 2).encoded("png");
  EXPECT_TRUE(images->responseObjectForResponse(reply(200, "text/html"), &png, &error).isNull());
  EXPECT_TRUE(error);
}

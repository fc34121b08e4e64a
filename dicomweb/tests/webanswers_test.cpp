// What the client makes of a DICOMweb server's answers, without a server: the JSON model, search
// rows and query strings, the per-object decision on a store answer, addresses and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicomjson.h"
#include "dicomwebserver.h"
#include "log.h"
#include "qidors.h"
#include "stowrs.h"
#include "testsupport.h"
#include "webmessages.h"

namespace {

// Captures the log lines a test causes.
class LogFile {
 public:
  LogFile() { SetLogTarget((folder_ / "test.log").string(), "", ""); }
  ~LogFile() { ReleaseLogTarget(); }
  std::string Text() const { return testsupport::ReadFile(folder_ / "test.log"); }

 private:
  testsupport::TempDir folder_;
};

TEST(DicomJson, ElementsOfEveryKindBecomeTheirDicomForm) {
  const std::string answer = R"({
    "00080005": {"vr": "CS", "Value": ["ISO_IR 192"]},
    "00080020": {"vr": "DA", "Value": ["20240301"]},
    "00080050": {"vr": "SH"},
    "00080061": {"vr": "CS", "Value": ["CT", "SR"]},
    "00100010": {"vr": "PN", "Value": [{"Alphabetic": "Yamada^Tarou",
                                        "Ideographic": "山田^太郎", "Phonetic": "やまだ^たろう"}]},
    "00081030": {"vr": "LO", "Value": ["Ünïcödé study"]},
    "00101030": {"vr": "DS", "Value": [72.5]},
    "00201208": {"vr": "IS", "Value": [3]},
    "00280010": {"vr": "US", "Value": [512]},
    "00081199": {"vr": "SQ", "Value": [{"00081155": {"vr": "UI", "Value": ["1.2.3"]}}, {}]},
    "7FE00010": {"vr": "OB", "BulkDataURI": "http://x/bulk"},
    "00090010": {"vr": "LO", "InlineBinary": "AAAA"},
    "not a tag": {"vr": "LO", "Value": ["ignored"]},
    "00100020": "no element object",
    "00100030": {"Value": ["no VR"]}
  })";
  DcmObj dataSet;
  std::string error;
  ASSERT_TRUE(DataSetFromJson(answer, dataSet, error)) << error;
  EXPECT_EQ(dataSet.GetString(0x0008, 0x0020), "20240301");
  ASSERT_NE(dataSet.FindTag(0x0008, 0x0050), nullptr);
  EXPECT_FALSE(dataSet.FindTag(0x0008, 0x0050)->HasValue());  // present, empty
  EXPECT_EQ(dataSet.GetString(0x0008, 0x0061), "CT\\SR");
  EXPECT_EQ(dataSet.GetString(0x0010, 0x0010), "Yamada^Tarou=山田^太郎=やまだ^たろう");
  EXPECT_EQ(dataSet.GetString(0x0008, 0x1030), "Ünïcödé study");
  EXPECT_EQ(dataSet.GetString(0x0010, 0x1030), "72.5");
  EXPECT_EQ(dataSet.GetString(0x0020, 0x1208), "3");
  EXPECT_EQ(dataSet.GetUS(0x0028, 0x0010), 512);
  const std::vector<const DcmObj*> items = SequenceItems(dataSet, 0x0008, 0x1199);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->GetString(0x0008, 0x1155), "1.2.3");
  EXPECT_EQ(dataSet.FindTag(0x7FE0, 0x0010), nullptr);
  EXPECT_EQ(dataSet.FindTag(0x0009, 0x0010), nullptr);
  EXPECT_EQ(dataSet.FindTag(0x0010, 0x0020), nullptr);
  EXPECT_EQ(dataSet.FindTag(0x0010, 0x0030), nullptr);
}

TEST(DicomJson, HostileTextIsRefusedOrReadWithoutHarm) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "[";
  std::string deepSequence = "{}";
  for (int i = 0; i < 500; ++i) {
    deepSequence = R"({"00081199": {"vr": "SQ", "Value": [)" + deepSequence + "]}}";
  }
  const struct {
    std::string text;
    bool object;  // DataSetFromJson accepts it
    bool array;   // DataSetsFromJson accepts it
  } rows[] = {
      {"", false, true},
      {"   ", false, true},
      {"[]", false, true},
      {"{}", true, false},
      {"[{}]", true, true},
      {"[1, 2]", false, false},
      {"{\"00100010\": ", false, false},
      {"<NativeDicomModel/>", false, false},
      {"null", false, false},
      {deep, false, false},
      {deepSequence, true, false},
      {R"({"00280010": {"vr": "US", "Value": ["text", -1, 1e300]}})", true, false},
      {R"({"00100010": {"vr": "PN", "Value": [null, 5, {"Alphabetic": 7}]}})", true, false},
      {R"({"00100010": {"vr": "XYZ", "Value": ["x"]}})", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 60));
    DcmObj dataSet;
    std::vector<std::unique_ptr<DcmObj>> dataSets;
    std::string error;
    EXPECT_EQ(DataSetFromJson(row.text, dataSet, error), row.object);
    EXPECT_EQ(DataSetsFromJson(row.text, dataSets, error), row.array);
  }
}

TEST(QidoRows, RowsAreFilledAsCFindFillsThemFromWhatItAsksFor) {
  LogFile log;
  const std::string answer = R"([
    {"0020000D": {"vr": "UI", "Value": ["1.2.826.0.1.3680043.10.1"]},
     "00100010": {"vr": "PN", "Value": [{"Alphabetic": "DOE^JANE"}]},
     "00100020": {"vr": "LO", "Value": ["PID-1"]},
     "00100040": {"vr": "CS", "Value": ["F"]},
     "00100030": {"vr": "DA", "Value": ["19800512"]},
     "00081030": {"vr": "LO", "Value": ["CHEST"]},
     "00080020": {"vr": "DA", "Value": ["20240301"]},
     "00080030": {"vr": "TM", "Value": ["101500"]},
     "00080050": {"vr": "SH", "Value": ["ACCESSION-NUMBER-20"]},
     "00080060": {"vr": "CS", "Value": ["OT"]},
     "00080061": {"vr": "CS", "Value": ["CT", "SR"]},
     "00200010": {"vr": "SH", "Value": ["STUDY-ID-LONGER-THAN-16"]},
     "00081199": {"vr": "SQ", "Value": [{"00100010": {"vr": "PN", "Value": [{"Alphabetic": "NESTED"}]}}]}},
    {}
  ])";
  std::vector<StudyInfo> rows;
  std::string error;
  ASSERT_TRUE(StudiesFromJson(answer, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  const StudyInfo& study = rows[0];
  EXPECT_EQ(study.studyInstanceUid, "1.2.826.0.1.3680043.10.1");
  EXPECT_EQ(study.patientName, "DOE^JANE");  // a nested name does not replace it
  EXPECT_EQ(study.patientId, "PID-1");
  EXPECT_EQ(study.patientSex, "F");
  EXPECT_EQ(study.patientBirthDate, "19800512");
  EXPECT_EQ(study.studyDescription, "CHEST");
  EXPECT_EQ(study.studyDate, "20240301");
  EXPECT_EQ(study.studyTime, "101500");
  EXPECT_EQ(study.modality, "CT\\SR");                   // the modalities in study
  EXPECT_EQ(study.accessionNumber, "ACCESSION-NUMBER");  // cut to 16, as from C-FIND
  EXPECT_EQ(study.studyId, "");  // not asked for by C-FIND, so not taken from QIDO either
  EXPECT_NE(log.Text().find("WARNING, Accession number length>16, ACCESSION-NUMBER-20"),
            std::string::npos);
  EXPECT_EQ(rows[1].patientName, "");
}

TEST(QidoQuery, TheCFindKeysBecomeParametersAndIncludedFields) {
  StudyInfo query;
  query.patientName = "Müller^H?ns*";
  query.patientId = "PID 7&8";
  query.accessionNumber = "ACC1";
  query.studyDescription = "*chest*";
  query.studyDate = "20240101-20240108";
  query.modality = "CT";
  const std::string text = QidoStudyQuery(query, 100, 200);
  EXPECT_EQ(text,
            "00080020=20240101-20240108&00080050=ACC1&00080061=CT&00081030=*chest*&"
            "00100010=M%C3%BCller^H?ns*&00100020=PID%207%268&limit=100&offset=200"
            "&includefield=00080030&includefield=00080080&includefield=00080090"
            "&includefield=00100030&includefield=00100040&includefield=00104000"
            "&includefield=0020000D");
}

HttpResponse Answer(long status, const std::string& body, const std::string& contentType = {}) {
  HttpResponse response;
  response.status = status;
  response.body = body;
  response.contentType = contentType;
  return response;
}

// The Native DICOM Model form of a store answer: 1.1 stored, 1.2 failed for lack of resources.
constexpr const char* kXmlAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<NativeDicomModel xmlns="http://dicom.nema.org/PS3.19/models/NativeDICOM">
  <DicomAttribute tag="00081199" vr="SQ" keyword="ReferencedSOPSequence">
    <Item number="1">
      <DicomAttribute tag="00081155" vr="UI"><Value number="1">1.1</Value></DicomAttribute>
    </Item>
  </DicomAttribute>
  <DicomAttribute tag="00081198" vr="SQ" keyword="FailedSOPSequence">
    <Item number="1">
      <DicomAttribute tag="00081155" vr="UI"><Value number="1">1.2</Value></DicomAttribute>
      <DicomAttribute tag="00081197" vr="US"><Value number="1">42752</Value></DicomAttribute>
    </Item>
  </DicomAttribute>
</NativeDicomModel>)";

// The same with a DTD whose entity would name the object: never expanded, never trusted.
constexpr const char* kXmlWithEntities = R"(<?xml version="1.0"?>
<!DOCTYPE NativeDicomModel [<!ENTITY uid "1.1">]>
<NativeDicomModel>
  <DicomAttribute tag="00081199" vr="SQ"><Item number="1">
    <DicomAttribute tag="00081155" vr="UI"><Value number="1">&uid;</Value></DicomAttribute>
  </Item></DicomAttribute>
</NativeDicomModel>)";

std::string Item(const std::string& uid, const char* reasonKey = nullptr, int reason = 0) {
  std::string item = R"({"00081150": {"vr": "UI", "Value": ["1.2.840.10008.5.1.4.1.1.7"]},)"
                     R"( "00081155": {"vr": "UI", "Value": [")" +
                     uid + "\"]}";
  if (reasonKey != nullptr) {
    item += ", \"" + std::string(reasonKey) + "\": {\"vr\": \"US\", \"Value\": [" +
            std::to_string(reason) + "]}";
  }
  return item + "}";
}

std::string StoreAnswer(const std::vector<std::string>& stored,
                        const std::vector<std::string>& failed) {
  auto sequence = [](const std::vector<std::string>& items) {
    std::string value;
    for (const std::string& item : items) value += (value.empty() ? "" : ",") + item;
    return items.empty() ? std::string(R"({"vr": "SQ"})")
                         : R"({"vr": "SQ", "Value": [)" + value + "]}";
  };
  return R"({"00081199": )" + sequence(stored) + R"(, "00081198": )" + sequence(failed) + "}";
}

TEST(StowAnswer, EachObjectIsDecidedByWhatTheAnswerSaysOfIt) {
  DicomWebServer server;
  server.baseUrl = "http://127.0.0.1:1/dicom-web";
  const std::vector<std::string> uids = {"1.1", "1.2"};
  constexpr auto S = StoreResult::Stored;
  constexpr auto W = StoreResult::StoredWithWarning;
  constexpr auto F = StoreResult::Failed;
  const struct {
    const char* name;
    HttpResponse response;
    StoreResult first, second;
    std::string secondCause;
    std::string problem;  // the request's problem, empty when none
  } rows[] = {
      {"all stored", Answer(200, StoreAnswer({Item("1.1"), Item("1.2")}, {})), S, S, "", ""},
      // Only the objects an answer names count as stored, whatever the HTTP status says.
      {"200 with nothing", Answer(200, ""), F, F,
       "the server's answer did not confirm the object: an empty answer", ""},
      {"200 with a web page", Answer(200, "<html>Welcome</html>", "text/html; charset=utf-8"), F, F,
       "the server's answer did not confirm the object: text/html", ""},
      {"200 with unrelated JSON", Answer(200, R"({"status": "ok"})", "application/json"), F, F,
       "the server's answer did not confirm the object: application/json", ""},
      {"200 with empty lists", Answer(200, StoreAnswer({}, {})), F, F,
       "the server's answer did not confirm the object: not among the objects it lists", ""},
      {"warning beside a stored one",
       Answer(202, StoreAnswer({Item("1.1"), Item("1.2", "00081196", 0xB000)}, {})), S, W,
       "status 0xB000 (warning: coercion of data elements)", ""},
      {"one failed, one stored",
       Answer(202, StoreAnswer({Item("1.1")}, {Item("1.2", "00081197", 0xA900)})), S, F,
       "status 0xA900 (error: data set does not match SOP class)", ""},
      {"failed without a reason", Answer(202, StoreAnswer({Item("1.1")}, {Item("1.2")})), S, F,
       "status 0x0110 (processing failure)", ""},
      {"both rejected",
       Answer(409,
              StoreAnswer({}, {Item("1.1", "00081197", 0xC122), Item("1.2", "00081197", 0x0122)})),
       F, F, "status 0x0122 (SOP class not supported)",
       "The DICOMweb server rejected 2 objects (HTTP 409): 1.1 status 0xC122 (transfer syntax "
       "not supported); 1.2 status 0x0122 (SOP class not supported)"},
      {"one unreadable part", Answer(400, StoreAnswer({Item("1.1")}, {})), S, F,
       "The DICOMweb server could not read the request (HTTP 400)",
       "The DICOMweb server could not read the request (HTTP 400)"},
      {"some listed as stored, the rest not mentioned", Answer(200, StoreAnswer({Item("1.1")}, {})),
       S, F, "the server's answer did not confirm the object: not among the objects it lists", ""},
      {"accepted for later", Answer(202, ""), F, F,
       "the server's answer did not confirm the object: an empty answer", ""},
      {"an answer in XML without lists",
       Answer(200, "<NativeDicomModel/>", "application/dicom+xml"), F, F,
       "the server's answer did not confirm the object: application/dicom+xml", ""},
      {"an answer in XML", Answer(202, kXmlAnswer, "application/dicom+xml"), S, F,
       "status 0xA700 (refused: out of resources)", ""},
      {"XML that declares entities", Answer(200, kXmlWithEntities, "application/dicom+xml"), F, F,
       "the server's answer did not confirm the object: application/dicom+xml", ""},
      {"a stored object listed as failed too",
       Answer(202, StoreAnswer({Item("1.1"), Item("1.2")}, {Item("1.2", "00081197", 0xA700)})), S,
       F, "status 0xA700 (refused: out of resources)", ""},
      {"login refused", Answer(401, ""), F, F, "The DICOMweb server refused the login (HTTP 401)",
       "The DICOMweb server refused the login (HTTP 401)"},
      {"server failure with its text", Answer(500, "Database locked\nmore"), F, F,
       "The DICOMweb server failed (HTTP 500): Database locked",
       "The DICOMweb server failed (HTTP 500): Database locked"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string problem;
    server.auth = WebAuth::Basic;
    const std::vector<StoreOutcome> outcomes =
        DecideStowAnswer(row.response, uids, server, problem);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].result, row.first);
    EXPECT_EQ(outcomes[1].result, row.second);
    EXPECT_EQ(outcomes[1].cause, row.secondCause);
    EXPECT_EQ(problem, row.problem);
  }

  HttpResponse broken;
  broken.failure = "Cannot connect to the DICOMweb server at http://127.0.0.1:1/dicom-web: refused";
  std::string problem;
  const std::vector<StoreOutcome> outcomes = DecideStowAnswer(broken, uids, server, problem);
  EXPECT_EQ(problem, broken.failure);
  for (const StoreOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.result, StoreResult::Failed);
    EXPECT_EQ(outcome.cause, broken.failure);
  }
}

TEST(WebMessages, StatusesAreNamedInPlainWords) {
  DicomWebServer server;
  server.baseUrl = "https://user:secret@pacs.example/dicom-web";
  const struct {
    long status;
    WebAuth auth;
    WebAction action;
    const char* expected;
  } rows[] = {
      {401, WebAuth::Basic, WebAction::Store, "The DICOMweb server refused the login (HTTP 401)"},
      {401, WebAuth::None, WebAction::Search,
       "The DICOMweb server asks for a login (HTTP 401); set a user and password, or a token"},
      {403, WebAuth::Bearer, WebAction::Search,
       "The DICOMweb server does not allow this login to search (HTTP 403)"},
      {404, WebAuth::None, WebAction::Store,
       "The DICOMweb server has nothing at https://pacs.example/dicom-web/studies (HTTP 404); "
       "check the base URL"},
      {413, WebAuth::None, WebAction::Store,
       "The DICOMweb server refused the request as too large (HTTP 413)"},
      {503, WebAuth::None, WebAction::Store, "The DICOMweb server is not available (HTTP 503)"},
      {302, WebAuth::None, WebAction::Search,
       "The DICOMweb server sends this program elsewhere (HTTP 302), to https://other/dicom-web; "
       "set the address it names as the base URL"},
  };
  for (const auto& row : rows) {
    server.auth = row.auth;
    HttpResponse response = Answer(row.status, "");
    if (row.status == 302) response.location = "https://u:p@other/dicom-web";
    EXPECT_EQ(HttpStatusProblem(response, row.action, server), row.expected);
  }
  // A page of HTML or a binary answer is not quoted; a short text is.
  EXPECT_EQ(ServerText(Answer(500, "<html><body>x</body></html>")), "");
  EXPECT_EQ(ServerText(Answer(500, std::string("\x01\x02zz", 4))), "");
  EXPECT_EQ(ServerText(Answer(500, "  Out of disk space  \r\nsecond")), "Out of disk space");
}

TEST(DicomWebServer, AddressesAreCheckedAndShownWithoutPasswords) {
  const struct {
    const char* url;
    bool usable;
    const char* shown;
  } rows[] = {
      {"https://pacs.example/dicom-web", true, "https://pacs.example/dicom-web"},
      {"HTTP://127.0.0.1:8042/dicom-web/", true, "HTTP://127.0.0.1:8042/dicom-web/"},
      {"https://user:pa@ss@pacs.example/x", true, "https://pacs.example/x"},
      {"https://pacs.example/a@b", true, "https://pacs.example/a@b"},
      {"ftp://pacs.example/dicom-web", false, "ftp://pacs.example/dicom-web"},
      {"pacs.example/dicom-web", false, "pacs.example/dicom-web"},
      {"https:///dicom-web", false, "https:///dicom-web"},
      {"https://user:pw@:8042/x", false, "https://:8042/x"},
      {"https://pacs.example/dicom-web?x=1", false, "https://pacs.example/dicom-web?x=1"},
      {"https://pacs example/", false, "https://pacs example/"},
      {"", false, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(BaseUrlProblem(row.url).empty(), row.usable) << row.url;
    EXPECT_EQ(ShownUrl(row.url), row.shown) << row.url;
    EXPECT_EQ(BaseUrlProblem(row.url).find("pa@ss"), std::string::npos);
  }
  DicomWebServer server;
  server.baseUrl = "https://pacs.example/dicom-web";
  server.auth = WebAuth::Basic;
  EXPECT_EQ(DicomWebServerProblem(server), "DICOMweb basic login needs a user name");
  server.auth = WebAuth::Bearer;
  EXPECT_EQ(DicomWebServerProblem(server), "DICOMweb bearer login needs a token");
  server.token = "t";
  server.timeoutSeconds = 0;
  EXPECT_FALSE(DicomWebServerProblem(server).empty());
  server.timeoutSeconds = 5;
  EXPECT_EQ(DicomWebServerProblem(server), "");
  // A password over http:// (a basic login, or one written into the URL) only with leave.
  for (const char* url : {"http://pacs.example/dicom-web", "http://u:pw@pacs.example/dicom-web"}) {
    server.baseUrl = url;
    server.auth = ShownUrl(url) == url ? WebAuth::Basic : WebAuth::None;
    server.user = "clinic";
    server.allowPlainLogin = false;
    EXPECT_TRUE(SendsPasswordInTheClear(server)) << url;
    EXPECT_NE(DicomWebServerProblem(server).find("unencrypted"), std::string::npos) << url;
    server.allowPlainLogin = true;
    EXPECT_EQ(DicomWebServerProblem(server), "") << url;
  }
  server.baseUrl = "https://pacs.example/dicom-web";
  EXPECT_FALSE(SendsPasswordInTheClear(server));

  WebAuth auth = WebAuth::None;
  EXPECT_TRUE(ParseWebAuth("Basic", auth));
  EXPECT_EQ(auth, WebAuth::Basic);
  EXPECT_TRUE(ParseWebAuth("BEARER", auth));
  EXPECT_EQ(auth, WebAuth::Bearer);
  EXPECT_FALSE(ParseWebAuth("digest", auth));
  EXPECT_EQ(auth, WebAuth::Bearer);
}

}  // namespace

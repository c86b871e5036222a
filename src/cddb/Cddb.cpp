/*
 * Runs a lookup against a CDDB server, over a line socket or with one HTTP request per command.
 * QueryRemote drives it in a fixed order: greeting, hello, protocol level, query, read, then
 * parsing and local storage. ReadLine hides the transport, taking lines from the socket or the
 * last HTTP body, so HandleResponse, ChooseMatch and ReadUntilDot work for both. The steps share
 * state: level_ selects the text decoding, response_ holds the last command's answer line,
 * category_ and discId_ name the entry to read, and lastMessage_ supplies the error text when a
 * step fails.
 */
#include "cddb/Cddb.h"

#include <algorithm>
#include <cstdio>

#include "cd/CDInfo.h"
#include "cddb/CddbBatch.h"
#include "cddb/LocalAlbumInfo.h"
#include "cddb/LocalStore.h"
#include "cddb/XmcdEntry.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "tags/Genres.h"

namespace quaverly::cddb {
namespace {

constexpr const char* kInvalidEmail = "无效的电子邮件地址，请在远程 CDDB 选项\r\n\n对话框中填写你的电子邮件地址。";
constexpr const char* kTimedOut = "远程服务器超时 \r\n请在 CDDB 选项对话框中增大超时值或重试。";
constexpr const char* kIllegalLevel = "非法的协议等级\r\n";
constexpr const char* kOpening = "打开连接";
constexpr const char* kSendingHello = "发送 Hello 字符串";
constexpr const char* kSendingLevel = "发送保护等级";
constexpr const char* kSendingQuery = "发送查询";
constexpr const char* kStarting = "开始远程查询";
constexpr const char* kReading = "获取远程响应";
constexpr const char* kClientName = "Quaverly";

// What HandleResponse does with a code.
enum class Outcome { kSuccess, kFailure, kChoose, kChooseIfAllowed };
// One known response code: the status text to show, whether the server's own line follows it, and
// how the lookup goes on.
struct Answer {
  int code;
  const char* message;
  bool withLine;
  Outcome outcome;
};
constexpr Answer kAnswers[] = {
    {200, "允许读/写\r\n", true, Outcome::kSuccess},
    {201, "只读\r\n", true, Outcome::kSuccess},
    {202, "未发现匹配 \r\n", false, Outcome::kFailure},
    {210, "发现多个精确匹配，下方为列表\r\n", false, Outcome::kChooseIfAllowed},
    {211, "发现多个不精确的匹配，下方为列表\r\n", false, Outcome::kChoose},
    {401, "未找到已指定的 CDDB 条目\r\n", false, Outcome::kFailure},
    {402, "已取得信号\r\n", false, Outcome::kFailure},
    {403, "数据库条目损坏\r\n", false, Outcome::kFailure},
    {409, "无信号\r\n", false, Outcome::kFailure},
    {431, "信号不成功，关闭连接\r\n", false, Outcome::kFailure},
    {432, "不允许连接: 许可被拒\r\n", false, Outcome::kFailure},
    {433, "不允许连接: 许可被拒\r\n", false, Outcome::kFailure},
    {434, "未连接，载入太高\r\n", false, Outcome::kFailure},
    {501, kIllegalLevel, false, Outcome::kSuccess},
    {502, "协议等级已经为 cur_level\r\n", false, Outcome::kSuccess},
};
constexpr const char* kResponse = "响应\r\n";
constexpr const char* kServerError = "服务器错误，请选择其他服务器\r\n";

// Reads the three leading digits, so "210 Found" gives 210. A shorter line or a non-digit gives
// -1, which matches no entry of kAnswers and ends as a server error.
int ResponseCode(std::string_view line) {
  if (line.size() < 3) return -1;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// The word of `text` starting at `pos` (up to the next blank); empty when
// `pos` is past the end, as after a bare "200" answer.
std::string_view Word(std::string_view text, std::size_t& pos) {
  // substr throws for a start past the end, hence the clamp. pos is left behind the word, so that
  // calls can be chained.
  pos = std::min(pos, text.size());
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
  return text.substr(start, pos - start);
}

bool IsDiscIdText(std::string_view id) {
  return !id.empty() && id.size() <= 8 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// A value of the HTTP query: blanks become "+", anything that could change
// the URL's structure is percent-encoded.
std::string QueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, because a negative char would make the shift below index outside kHex; byte 0xE9
    // becomes "%E9".
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') {
      out += '+';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// The lines of an HTTP body, without their "\r\n".
std::vector<std::string> SplitLines(std::string_view body) {
  std::vector<std::string> lines;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Text after the last newline still counts as a line, while a body that ends in a newline adds
    // no empty line.
    body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
  }
  return lines;
}

}  // namespace

CCddb::CCddb(cd::CDInfo& disc, const CddbSettings& settings, GenreTable& genres, ICddbStatus* status,
             IMatchChooser* chooser, std::stop_token stop)
    : disc_(disc),
      settings_(settings),
      genres_(genres),
      status_(status),
      chooser_(chooser),
      stop_(std::move(stop)),
      socket_(stop_, std::chrono::seconds(settings.timeoutSeconds)),
      remoteLog_(settings.iniFile, "DebugRemote"),
      localLog_(settings.iniFile, "DebugLocal"),
      discId_(DiscIdText(disc.discId)) {}

bool CCddb::IsHttp() const { return settings_.ActiveSite().protocol == kHttpProtocol; }

void CCddb::AddStatus(const std::string& text) {
  lastMessage_ = text;
  if (status_) status_->AddStatus(text);
}

void CCddb::SetProgress(const std::string& text) {
  if (status_) status_->SetProgress(text);
}

// A stop outranks any message. Otherwise the last status text is the reason, without its line
// ending, so a step has to report its cause last: a status added afterwards would replace it.
Result CCddb::Failure() const {
  if (socket_.StopRequested()) return Result::Error(net::kStoppedText);
  std::string text = lastMessage_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Result::Error(text.empty() ? net::kInvalidAnswerText : text);
}

int CCddb::ReadLine(std::string& line) {
  if (IsHttp()) {
    // Running out of body lines is an error, because an entry or a list has to end with its dot
    // line.
    if (httpNext_ >= httpLines_.size()) {
      QV_DEBUG(remoteLog_, "The answer ended early");
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n");
      return -1;
    }
    line = level_ == 5 ? Latin1ToUtf8(httpLines_[httpNext_]) : EntryTextAsUtf8(httpLines_[httpNext_]);
    ++httpNext_;
    QV_DEBUG(remoteLog_, "ReadLine \"%s\"", line.c_str());
    return 0;
  }
  const LineSocket::Status status = socket_.ReadLine(line);
  if (status == LineSocket::Status::kLine) {
    // The extra one counts the line end that the socket took off. The total runs over a whole
    // answer, so many short lines are bounded by kMaxEntry as well as a few long ones.
    received_ += line.size() + 1;
    if (received_ > kMaxEntry) {
      QV_DEBUG(remoteLog_, "Answer larger than %zu bytes", kMaxEntry);
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n");
      return -1;
    }
    // Level 5 speaks Latin-1; level 6 UTF-8, and anything else a server
    // sends is read like an old local entry.
    line = level_ == 5 ? Latin1ToUtf8(line) : EntryTextAsUtf8(line);
    QV_DEBUG(remoteLog_, "ReadLine \"%s\"", line.c_str());
    return 0;
  }
  switch (status) {
    case LineSocket::Status::kTimedOut:
      AddStatus(kTimedOut);
      break;
    case LineSocket::Status::kStopped:
      QV_DEBUG(remoteLog_, "Lookup stopped");
      break;
    case LineSocket::Status::kClosed:
      QV_DEBUG(remoteLog_, "Connection closed by the server");
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n");
      break;
    default:
      QV_DEBUG(remoteLog_, "Line too long or read error");
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n");
      break;
  }
  return -1;
}

int CCddb::SendLine(const std::string& text, bool addCrLf) {
  QV_DEBUG(remoteLog_, "Sending: %s", text.c_str());
  return socket_.Send(addCrLf ? text + "\r\n" : text) ? 0 : -1;
}

// An empty host stands for the active site. The opening message is shown for the first connection
// only.
bool CCddb::OpenConnection(const std::string& host, int port) {
  if (firstConnect_) SetProgress(kOpening);
  firstConnect_ = false;
  if (IsHttp() && host.empty()) return true;  // each request makes its own connection
  const CddbSite& site = settings_.ActiveSite();
  std::string useHost = site.address;
  int usePort = site.port;
  if (!host.empty()) {
    useHost = host;
    usePort = port;
  } else if (IsHttp() && settings_.useProxy) {
    useHost = settings_.proxyAddress;
    usePort = settings_.proxyPort;
  }
  QV_DEBUG(remoteLog_, "Open connection =%s Port=%d", useHost.c_str(), usePort);
  const Result connected = socket_.Connect(useHost, usePort);
  if (connected) return true;
  if (!socket_.StopRequested()) AddStatus(std::string(net::kConnectFailedText) + " " + connected.text() + "\r\n");
  return false;
}

void CCddb::CloseConnection() {
  QV_DEBUG(remoteLog_, "Close connection");
  socket_.Close();
}

// Shows the status for the line and tells whether the command may go on. allowChoice separates two
// meanings of 210: after a query it announces a list of matches, after a read the entry itself,
// which the caller then fetches with ReadUntilDot.
bool CCddb::HandleResponse(const std::string& line, bool allowChoice) {
  const int code = ResponseCode(line);
  for (const Answer& a : kAnswers) {
    if (a.code != code) continue;
    if (a.outcome == Outcome::kChooseIfAllowed && !allowChoice) {
      AddStatus(kResponse + line + "\r\n");
      return true;
    }
    AddStatus(a.withLine ? a.message + line + "\r\n" : std::string(a.message));
    if (a.outcome == Outcome::kChoose || a.outcome == Outcome::kChooseIfAllowed) return ChooseMatch();
    return a.outcome == Outcome::kSuccess;
  }
  AddStatus(kServerError + line + "\r\n");
  return false;
}

// A line beginning with a dot ends the text and is not kept. On failure the vector holds what
// arrived before it.
bool CCddb::ReadUntilDot(std::vector<std::string>& lines) {
  std::string line;
  for (;;) {
    if (ReadLine(line) != 0) return false;
    if (!line.empty() && line.front() == '.') return true;
    lines.push_back(line);
  }
}

// Reads the list that follows a 210 or 211 answer and settles category_ and discId_. A single
// match is taken without asking; with several, a missing chooser, no choice or an index outside
// the list fails the lookup.
bool CCddb::ChooseMatch() {
  // Tells QueryRemote to take the category from the list, as the words after 210 or 211 on the
  // answer line are not a match.
  userChose_ = true;
  std::vector<std::string> lines;
  if (!ReadUntilDot(lines)) return false;
  std::vector<CddbMatch> matches;
  for (const std::string& line : lines) {
    // The line "Rock 7A0B1C2D Artist / Title" gives "rock", "7a0b1c2d" and "Artist / Title".
    std::size_t pos = 0;
    CddbMatch m;
    m.category = AsciiLower(Word(line, pos));
    m.discId = AsciiLower(Word(line, pos));
    m.title = TrimBlanks(std::string_view(line).substr(pos));
    if (m.category.empty() || !IsDiscIdText(m.discId)) {
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n" + line + "\r\n");
      return false;
    }
    AddStatus(line + "\r\n");
    matches.push_back(std::move(m));
  }
  if (matches.empty()) return false;
  std::size_t chosen = 0;
  if (matches.size() > 1) {
    const auto answer = chooser_ ? chooser_->ChooseMatch(matches) : std::nullopt;
    if (!answer || *answer >= matches.size()) return false;
    chosen = *answer;
  }
  category_ = matches[chosen].category;
  discId_ = matches[chosen].discId;
  return true;
}

// A socket server speaks first. Its line must be taken before hello is sent, or it would be read
// as the answer to hello.
bool CCddb::Greeting() {
  if (IsHttp()) return true;
  std::string line;
  return ReadLine(line) == 0 && HandleResponse(line, false);
}

bool CCddb::Hello() {
  SetProgress(kSendingHello);
  const std::string& email = settings_.emailAddress;
  // Searching from index 1 demands at least one character before the @, so "@host" is refused.
  const std::size_t at = email.find('@', 1);
  if (email.empty() || at == std::string::npos) {
    AddStatus(kInvalidEmail);
    return false;
  }
  const std::string user = email.substr(0, at), host = email.substr(at + 1);
  if (IsHttp()) {
    // The parts are joined by a literal "+", since QueryValue would turn a plus into "%2B".
    // HttpTarget needs the result, so Hello must run before the first command.
    helloValue_ = QueryValue(user) + "+" + QueryValue(host) + "+" + kClientName + "+" + QueryValue(QUAVERLY_VERSION);
    return true;
  }
  std::string line;
  return SendLine(std::string("cddb hello ") + user + " " + host + " " + kClientName + " " QUAVERLY_VERSION) == 0 &&
         ReadLine(line) == 0 && HandleResponse(line, false);
}

bool CCddb::ProtocolLevel() {
  SetProgress(kSendingLevel);
  if (IsHttp()) return true;  // asked for in every request
  std::string line;
  // Set before the answer is read, because ReadLine decodes by level_. A 501 lowers it to 5, and
  // later lines are then taken as Latin-1.
  level_ = 6;
  if (SendLine("proto 6") != 0 || ReadLine(line) != 0) return false;
  if (ResponseCode(line) == 501) {
    AddStatus(kIllegalLevel);
    level_ = 5;
    if (SendLine("proto 5") != 0 || ReadLine(line) != 0) return false;
  }
  return HandleResponse(line, false);
}

// Address "::1" with port 8880 becomes "[::1]:8880"; port 80 is left out.
std::string CCddb::Authority() const {
  const CddbSite& site = settings_.ActiveSite();
  // host[:port] of the URL; an IPv6 address is bracketed.
  const std::string host = site.address.find(':') == std::string::npos ? site.address : "[" + site.address + "]";
  return site.port == 80 ? host : host + ":" + std::to_string(site.port);
}

// The command's blanks become "+", so "cddb read rock 7a0b1c2d" travels as
// "cmd=cddb+read+rock+7a0b1c2d". helloValue_ is already encoded and must not be encoded again.
std::string CCddb::HttpTarget(const std::string& command) const {
  return settings_.ActiveSite().path + "?cmd=" + QueryValue(command) + "&hello=" + helloValue_ +
         "&proto=" + std::to_string(level_);
}

void CCddb::HttpFailed(const net::HttpClient& client, const std::string& text) {
  switch (client.lastFailure()) {
    case net::HttpFailure::kStopped:
      QV_DEBUG(remoteLog_, "Lookup stopped");
      break;
    case net::HttpFailure::kTimedOut:
      AddStatus(kTimedOut);
      break;
    case net::HttpFailure::kTooLarge:
      QV_DEBUG(remoteLog_, "Answer larger than %zu bytes", kMaxEntry);
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n");
      break;
    default:
      AddStatus(text + "\r\n");
      break;
  }
}

int CCddb::SendHttpCommand(const std::string& command, bool allowChoice) {
  net::HttpOptions options = settings_.HttpOptions();
  options.sentLine = [this](const std::string& line) { QV_DEBUG(remoteLog_, "Sending: %s", line.c_str()); };
  net::HttpClient client(std::move(options), stop_);
  net::HttpRequest request;
  request.userAgent = std::string(kClientName) + "/" QUAVERLY_VERSION;
  request.http10 = true;
  request.followRedirects = false;  // a moved server answers with its status, which fails below
  request.maxBody = kMaxEntry;
  // Runs at most twice: the only way round needs level_ 6 and lowers it to 5, which the rebuilt
  // URL then asks for.
  for (;;) {
    request.url = "http://" + Authority() + HttpTarget(command);
    auto answer = client.Get(request);
    if (!answer) {
      HttpFailed(client, answer.text());
      return -1;
    }
    if (answer->status != 200) {
      AddStatus(std::string(net::kInvalidAnswerText) + "\r\n" + EntryTextAsUtf8(answer->statusLine) + "\r\n");
      return -1;
    }
    for (const std::string& header : answer->headers) AddStatus(EntryTextAsUtf8(header) + "\r\n");
    httpLines_ = SplitLines(answer->body);
    httpNext_ = 0;
    // Takes the first body line as the answer; the rest stays in httpLines_ for ReadUntilDot until
    // the next command replaces it.
    if (ReadLine(response_) != 0) return -1;
    // Servers that only know level 5 refuse "proto=6": ask again at 5.
    if (ResponseCode(response_) == 501 && level_ == 6) {
      AddStatus(kIllegalLevel);
      level_ = 5;
      continue;
    }
    return HandleResponse(response_, allowChoice) ? 0 : -1;
  }
}

int CCddb::SendCommand(const std::string& command, bool allowChoice) {
  if (IsHttp()) return SendHttpCommand(command, allowChoice);
  // Each command gets the full kMaxEntry allowance, shared by its answer line and the text after
  // it.
  received_ = 0;
  if (SendLine(command) != 0 || ReadLine(response_) != 0) return -1;
  return HandleResponse(response_, allowChoice) ? 0 : -1;
}

bool CCddb::SetCategory(const std::string& category) {
  QV_DEBUG(localLog_, "SetCategory to \"%s\"", category.c_str());
  const bool set = disc_.SetCategory(category);
  if (set) QV_DEBUG(localLog_, "m_pCDInfo->SetGenre to %s", disc_.genre.c_str());
  return set;
}

Result CCddb::QueryRemote() {
  SetProgress(kStarting);
  // An earlier lookup on this object may have left a chosen match in both, so they start over.
  discId_ = DiscIdText(disc_.discId);
  userChose_ = false;
  // Closing adds no status, so lastMessage_ still holds the cause when Failure reads it.
  const auto fail = [this] {
    CloseConnection();
    return Failure();
  };
  if (!OpenConnection() || !Greeting() || !Hello() || !ProtocolLevel()) return fail();

  SetProgress(kSendingQuery);
  const int count = std::clamp(disc_.trackCount, 0, cd::CDInfo::kMaxEntries - 1);
  std::string query = "cddb query " + DiscIdText(disc_.discId) + " " + std::to_string(count);
  // Offsets are sent counted from the start of the pregap: a track at sector 0 goes out as 150.
  for (int i = 0; i < count; ++i) query += " " + std::to_string(disc_.tracks[i].startSector + 150);
  query += " " + std::to_string(disc_.discSeconds);
  if (SendCommand(query, true) != 0) return fail();
  if (!userChose_) {
    // Skips the three digits and the blank: "200 rock 7a0b1c2d" gives "rock". A bare "200" gives
    // an empty category, which is caught below.
    std::size_t pos = 4;
    category_ = AsciiLower(Word(response_, pos));
    QV_DEBUG(localLog_, "Category in query set to \"%s\"", category_.c_str());
  }
  if (category_.empty()) {
    AddStatus(std::string(net::kInvalidAnswerText) + "\r\n" + response_ + "\r\n");
    return fail();
  }

  SetProgress(kReading);
  std::vector<std::string> lines;
  // A match from a list can carry another disc id than the one queried, so the read goes by
  // discId_.
  if (SendCommand("cddb read " + category_ + " " + discId_, false) != 0 || !ReadUntilDot(lines)) return fail();
  std::string entry;
  for (const std::string& line : lines) {
    AddStatus(line + "\r\n");
    entry += line + "\n";
  }
  CloseConnection();

  // Cleared only now that the entry has arrived in full, so a failed lookup leaves the disc's
  // album as it was.
  disc_.genre = kUnknownGenre;
  disc_.extendedData.clear();
  const std::string stored = SafeCddbCategory(category_);
  if (stored != category_)
    QV_DEBUG(localLog_, "Category \"%s\" is not a CDDB category; the entry is kept as \"%s\"", category_.c_str(),
             stored.c_str());
  SetCategory(stored);
  ParseEntry(entry, disc_, genres_, localLog_);
  // The disc already has its texts, so trouble with storing or with the batch file is only shown
  // and the lookup still succeeds.
  if (const Result r = StoreAlbumInfo(disc_, settings_, genres_); !r) AddStatus(r.text() + "\r\n");
  if (const Result r = RemoveFromBatch(); !r) AddStatus(r.text() + "\r\n");
  return Result::Ok();
}

Result CCddb::AddToBatch() { return cddb::AddToBatch(settings_.BatchFile(), disc_); }
Result CCddb::RemoveFromBatch() { return cddb::RemoveFromBatch(settings_.BatchFile(), disc_); }

}  // namespace quaverly::cddb

// The status page's files, kept in memory from the start: a request names one of them or nothing, so no path a
// client sends ever reaches the file system.
#include "server/status/status_page.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "protocol/json_writer.h"

namespace brawl::status {
namespace {

namespace fs = std::filesystem;
using protocol::Json;

constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

// The page's own script, styles and pictures only; nothing from elsewhere, nothing framed, nothing inline.
constexpr std::string_view kPolicy =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n";
constexpr std::string_view kNoSniff = "X-Content-Type-Options: nosniff\r\n";
// Kept by browsers and proxies but asked after each time: a changed file is seen at once, an unchanged one costs a
// 304 without its body.
constexpr std::string_view kRevalidate = "no-cache";

// A file name the page may have: letters, digits, '.', '-', '_', not beginning with a dot.
bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

// A strong validator of the file's bytes (64-bit FNV-1a).
std::string etag_of(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[24];
  std::snprintf(out, sizeof out, "\"%016llx\"", static_cast<unsigned long long>(h));
  return out;
}

// Whether an If-None-Match header names this validator ("*", or it in the list, weak or strong).
bool matches(std::string_view header, std::string_view etag) {
  std::size_t p = 0;
  while (p < header.size()) {
    while (p < header.size() && (header[p] == ' ' || header[p] == ',' || header[p] == '\t')) ++p;
    std::size_t end = header.find(',', p);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = header.substr(p, end - p);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    p = end;
  }
  return false;
}

web::PageAnswer not_found() {
  web::PageAnswer a;
  a.status = 404;
  a.body = "not found\n";
  return a;
}

bool has_index(const fs::path& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_regular_file(dir / "index.html", ec);
}

}  // namespace

std::string_view content_type_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : kTypes)
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return type;
  return {};
}

StatusPage::StatusPage(store::Store& store, StatusOptions options) : store_(store), opt_(std::move(options)) {
  std::error_code ec;
  fs::directory_iterator it(opt_.dir, ec);
  if (ec) throw std::runtime_error("status page folder " + opt_.dir.string() + ": " + ec.message());
  for (const fs::directory_entry& e : it) {
    const std::string name = e.path().filename().string();
    const std::string_view type = content_type_of(name);
    // Only the folder's own files: no hidden ones, no sub-folders, none of a kind without a type.
    if (!plain_name(name) || type.empty() || !e.is_regular_file(ec)) continue;
    if (e.file_size(ec) > kMaxFileBytes) {
      spdlog::warn("status page: {} is larger than {} bytes, not served", e.path().string(), kMaxFileBytes);
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) throw std::runtime_error("status page: cannot read " + e.path().string());
    std::string etag = etag_of(body);
    files_.emplace(name, File{std::move(body), std::move(etag), type});
  }
  if (!files_.contains("index.html"))
    throw std::runtime_error("status page folder " + opt_.dir.string() + " has no index.html");
}

web::PageAnswer StatusPage::answer(const web::PageRequest& req) const {
  std::string_view path = req.path;
  if (path == kBattlesPath) {
    web::PageAnswer a;
    a.status = 200;
    a.body = battles_json();
    a.content_type = "application/json; charset=utf-8";
    a.headers = kNoSniff;
    return a;
  }
  std::string_view name;
  if (path == "/" || path == "/status" || path == "/status/")
    name = "index.html";
  else if (path.substr(0, 8) == "/status/")
    name = path.substr(8);
  // The names of the folder only, matched whole: "..", "a/b", "%2e%2e" or "//x" name no file of it.
  const auto it = plain_name(name) ? files_.find(name) : files_.end();
  if (it == files_.end()) return not_found();
  const File& f = it->second;
  web::PageAnswer a;
  a.content_type = f.type;
  a.cache_control = kRevalidate;
  a.headers = "ETag: " + f.etag + "\r\n";
  a.headers += kNoSniff;
  if (f.type.substr(0, 9) == "text/html") a.headers += kPolicy;
  if (!req.if_none_match.empty() && matches(req.if_none_match, f.etag)) {
    a.status = 304;
    return a;
  }
  a.status = 200;
  a.body = f.body;
  return a;
}

std::string StatusPage::battles_json() const {
  store::Rows rows;
  {
    auto tx = store_.begin(store::Mode::Read);
    // Names, the school fought over and the outcome: what the leaderboard and the map already show to anyone.
    rows = tx->query(
        "SELECT h.id, h.date, h.result, COALESCE(a.name, ''), COALESCE(d.name, ''), COALESCE(s.name, '')"
        " FROM history h LEFT JOIN players a ON a.id = h.penyerang_id LEFT JOIN players d ON d.id = h.bertahan_id"
        " LEFT JOIN schools s ON s.id = h.school_id AND h.school_id <> 0 ORDER BY h.id DESC LIMIT $1",
        {static_cast<std::int64_t>(opt_.battles)});
  }
  // The replays are asked for after the read above has given its connection back, all in one go.
  std::vector<int> ids;
  for (const auto& r : rows) ids.push_back(static_cast<int>(r.i(0)));
  std::vector<std::string> links = opt_.replay_links ? opt_.replay_links(ids) : std::vector<std::string>();
  links.resize(ids.size());
  Json list = Json::array();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    list.push_back(Json{{"id", ids[k]},
                        {"date", r.s(1)},
                        {"attacker", r.s(3)},
                        {"defender", r.s(4)},
                        {"school", r.s(5)},
                        {"winner", r.i(2) == 1 ? "attacker" : "defender"},
                        {"replay", links[k]}});
  }
  return protocol::Dump(Json{{"battles", std::move(list)}});
}

fs::path default_web_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = (exe.parent_path() / ".." / "share" / "brawl" / "web").lexically_normal();
    if (has_index(beside)) return beside;
    // A program of the build tree serves the page it was built with, whatever an installation holds.
    const fs::path build(BRAWL_BUILD_DIR);
    const auto rel = exe.lexically_relative(build);
    if (!rel.empty() && *rel.begin() != ".." && has_index(BRAWL_SOURCE_WEB)) return fs::path(BRAWL_SOURCE_WEB);
  }
  if (has_index(BRAWL_INSTALL_WEB)) return fs::path(BRAWL_INSTALL_WEB);
  if (has_index(BRAWL_SOURCE_WEB)) return fs::path(BRAWL_SOURCE_WEB);
  return {};
}

}  // namespace brawl::status

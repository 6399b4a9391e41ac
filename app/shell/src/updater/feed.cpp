/*
 * Turns the text of an update feed into the release it offers for one platform. The text passes a
 * size limit and a check of its form before it is parsed; then the version decides whether the
 * other fields are read. There are three outcomes: an error, an empty optional when there is no
 * newer release, or an OfferedRelease. The signature is copied into it without being checked here.
 */
#include "updater/feed.hpp"

#include <nlohmann/json.hpp>

#include "vellum/commands/handler.hpp"

namespace vellum::shell::updater {
namespace {

using nlohmann::json;

UpdateError bad_feed(std::string detail) { return {UpdateError::Kind::BadFeed, std::move(detail)}; }

// An optional text field: absent or null is nothing; another type is a fault of the feed.
std::expected<std::optional<std::string>, UpdateError> optional_text(const json& feed, const char* key) {
  const auto found = feed.find(key);
  // nullopt is a success with nothing in it here; a fault travels as unexpected.
  if (found == feed.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return std::unexpected(bad_feed(std::string("\"") + key + "\" is not text"));
  return found->get<std::string>();
}

}  // namespace

std::expected<std::optional<OfferedRelease>, UpdateError> read_release_feed(std::string_view feed,
                                                                            const SemVer& current,
                                                                            std::string_view platform) {
  // The feed is not signed: it gets the bounds of a command's text before it becomes values,
  // whose printing and copying recurse once per level of nesting.
  if (feed.size() > kMaxFeedBytes) {
    return std::unexpected(UpdateError{UpdateError::Kind::TooLarge, std::string(kFeedTooLarge)});
  }
  if (auto problem = commands::json_text_problem(feed)) return std::unexpected(bad_feed(std::move(*problem)));
  const json parsed = json::parse(feed, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(bad_feed("it is not JSON"));
  if (!parsed.is_object()) return std::unexpected(bad_feed("it is not a JSON object"));
  const auto version_field = parsed.find("version");
  if (version_field == parsed.end() || !version_field->is_string()) {
    return std::unexpected(bad_feed("it has no \"version\""));
  }
  const std::string version_text = version_field->get<std::string>();
  const auto version = parse_semver(version_text);
  if (!version) return std::unexpected(bad_feed("its version \"" + version_text + "\" is not a semantic version"));
  // A feed at 1.4.0 offers nothing to a shell at 1.4.0 or later. This comes before the other
  // fields are read, so a fault in them goes unreported when there is nothing newer.
  if (compare_precedence(*version, current) != std::strong_ordering::greater) return std::nullopt;

  OfferedRelease release;
  release.version = version_text;
  auto notes = optional_text(parsed, "notes");
  if (!notes) return std::unexpected(notes.error());
  release.notes = std::move(*notes);
  auto date = optional_text(parsed, "pub_date");
  if (!date) return std::unexpected(date.error());
  release.pub_date = std::move(*date);

  // One error serves each way the platform can lack a package: no platforms object, no entry for
  // it, or a url or signature that is absent or not text. It carries the platform's name.
  const UpdateError no_package{UpdateError::Kind::NoPackage, std::string(platform)};
  const auto platforms = parsed.find("platforms");
  if (platforms == parsed.end() || !platforms->is_object()) return std::unexpected(no_package);
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) return std::unexpected(no_package);
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    return std::unexpected(no_package);
  }
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  if (!release.url.starts_with("https://"))
    return std::unexpected(UpdateError{UpdateError::Kind::InsecureUrl, release.url});
  // Keeps the whole feed, with fields not read above, as compact JSON. The replace handler puts
  // U+FFFD for invalid UTF-8, where the default one would throw.
  release.raw_json = parsed.dump(-1, ' ', false, json::error_handler_t::replace);
  return release;
}

}  // namespace vellum::shell::updater

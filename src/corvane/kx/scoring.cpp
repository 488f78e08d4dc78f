#include "corvane/kx/scoring.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>


#include "corvane/common/text/text.hpp"
#include "corvane/kx/roles.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

namespace {

using List = std::initializer_list<std::string_view>;

bool has_any(std::string_view s, List needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return s.find(n) != s.npos; });
}

bool has(std::string_view s, std::string_view needle) { return s.find(needle) != s.npos; }

struct Portal {
  std::string_view word, marker;
};
constexpr Portal PORTALS[] = {
    {"restaurant", "restaurant-portal/"}, {"customer", "customer-portal/"}, {"admin", "admin-portal/"}};

// Groups of path markers node scoring reads, found in one pass over the
// lower-cased id together with the role markers, which come first.
enum : uint32_t {
  kDependencyFolder = 1 << 0,
  kSharedUiFolder = 1 << 1,
  kFeatureFolder = 1 << 2,
  kPortalFolder = 1 << 3,  // one bit for each portal, in PORTALS order
  kBillingWord = 1 << 6,
  kUiPlace = 1 << 7,
  kDetailPlace = 1 << 8,
  kListingPlace = 1 << 9,
};
const MarkerGroups& path_markers() {
  static_assert(std::size(PORTALS) == 3);
  static const MarkerGroups groups([] {
    std::vector<std::vector<std::string_view>> all = role_marker_groups();
    all.insert(all.end(), {{"node_modules/", "site-packages/", "/venv/", "/.venv/"},
                           {"/components/ui/"},
                           {"/components/features/", "/pages/", "/api/"},
                           {PORTALS[0].marker},
                           {PORTALS[1].marker},
                           {PORTALS[2].marker},
                           {"payment", "invoice", "checkout", "order"},
                           {"card", "modal", "details", "list", "table", "orders", "checkout"},
                           {"card", "modal", "detail"},
                           {"list", "table", "/pages/"}});
    return all;
  }());
  return groups;
}

}  // namespace

QueryFacts::QueryFacts(std::vector<std::string> query_terms, std::string_view query_text)
    : terms(std::move(query_terms)),
      query(query_text),
      q(text::to_lower(query_text)),
      intent(classify_intent(query_text)),
      route(extract_route(query_text)),
      term_set(terms),
      route_set(route.segments),
      route_method(text::to_lower(route.method)) {
  static_assert(std::size(PORTALS) == std::tuple_size_v<decltype(names_portal)>);
  for (std::size_t i = 0; i < std::size(PORTALS); ++i) names_portal[i] = has(q, PORTALS[i].word);
  names_billing = has_any(q, {"payment", "invoice", "checkout"});
  names_ui = has_any(q, {"button", "modal", "card", "table", "form", "badge", "page", "screen"});
  names_button_state = has(q, "button") && has_any(q, {"status", "payment", "checkout", "invoice"});
  scoped_not_shared =
      query_scoped_to_feature(q) && !has_any(q, {"global", "shared", "design system", "reusable"});
  static std::atomic<uint64_t> made{0};
  serial = ++made;
}

int64_t score_node(const Graph& graph, std::size_t i, const QueryFacts& f, ScoreScratch& scratch) {
  const NodeFields& n = graph.node_fields()[i];
  const std::string_view path = text::to_lower_into(n.id.text, scratch.path);
  const std::string_view ext = text::to_lower_into(n.ext.text, scratch.ext);
  // Path markers and query terms in the id, in one walk; for the id of a
  // symbol, only its part from the first ':' on, when no needle holds one.
  uint32_t found = 0;
  int64_t path_hits = 0;
  const std::size_t cut = path.find(':');
  static const bool markers_cut = !path_markers().holds_byte(':');
  if (cut != path.npos && markers_cut && f.term_set.has_entry_bits() && !f.term_set.holds_byte(':')) {
    const std::string_view head = path.substr(0, cut), tail = path.substr(cut);
    if (scratch.head_serial != f.serial || scratch.head != head) {
      scratch.head.assign(head);
      scratch.head_serial = f.serial;
      scratch.head_markers = path_markers().in(head);
      scratch.head_terms = f.term_set.tags_in(head);
    }
    found = scratch.head_markers | path_markers().in(tail);
    path_hits = f.term_set.hits_of(scratch.head_terms | f.term_set.tags_in(tail));
  } else {
    found = path_markers().in(path);
    if (!f.term_set.empty()) path_hits = f.term_set.count_in(path, scratch.terms);
  }
  const uint32_t role_groups = static_cast<uint32_t>(role_marker_groups().size());
  const uint32_t marked = found >> role_groups;
  // A path lower-cased by full Unicode rules is handed to node_role as it
  // stands, to be lower-cased again as always.
  const bool path_ascii = path.data() == n.id.text.data() || text::is_ascii(path);
  const std::string_view role = path_ascii ? role_from_markers(path, ext, found & ((1u << role_groups) - 1))
                                      : node_role(path, ext, scratch.role);

  if (!n.bad_keywords.empty())
    throw std::runtime_error("node keywords must be a list, found " + std::string(n.bad_keywords));
  if (!n.bad_keyword.empty())
    throw std::runtime_error("node keywords must be texts, found " + std::string(n.bad_keyword));
  const bool has_keywords = n.keywords_present && n.keywords_count > 0;
  const auto keyword = [&](std::size_t k) { return graph.keyword_pool()[n.keywords_begin + k]; };
  // The keywords joined by spaces, made only when a route reads it as a
  // whole or a keyword needs full Unicode lower-casing.
  const auto blob = [&]() -> std::string_view {
    scratch.blob.clear();
    for (std::size_t k = 0; has_keywords && k < n.keywords_count; ++k) {
      if (k) scratch.blob += ' ';
      scratch.blob += keyword(k);
    }
    return scratch.blob;
  };

  int64_t score = 0;
  // 1-3: where the terms are found.
  score += 3 * path_hits;
  if (!n.bad_summary.empty())
    throw std::runtime_error("node summary must be text, found " + std::string(n.bad_summary));
  if (!n.summary.text.empty()) score += 3 * f.term_set.count_in_lowered(n.summary.text, scratch.terms, scratch.text);
  if (has_keywords && !f.term_set.empty()) {
    // Terms hold no space, so the lower-cased blob is walked keyword by keyword.
    TermSet::Count count(f.term_set, scratch.terms);
    bool ascii = true;
    for (std::size_t k = 0; k < n.keywords_count && ascii; ++k) {
      if (k) count.feed(" ");
      ascii = count.feed_lowered_ascii(keyword(k));
    }
    score += 2 * (ascii ? count.hits() : f.term_set.count_in_lowered(blob(), scratch.terms, scratch.text));
  }

  // 4: a route named in the query.
  if (!f.route.segments.empty()) {
    const std::string_view kw_blob = blob();
    TermSet::Count count(f.route_set, scratch.route);
    count.feed(kw_blob);
    count.feed(" ");
    count.feed(path);
    score += 4 * count.hits();
    if (!f.route_method.empty() && has(kw_blob, f.route_method)) score += 3;
  }

  // 5-9: what the node is and where it lies.
  score += intent_role_weight(f.intent, role);
  if (ext == ".py" || ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx" || ext == ".go") {
    score += 4;
  } else if (ext == ".md") {
    score -= 2;
  }
  if (marked & kDependencyFolder) score -= 10;
  if (marked & kSharedUiFolder) score -= 1;
  if (marked & kFeatureFolder) score += 2;

  // 10-11: product areas the query names.
  for (std::size_t p = 0; p < std::size(PORTALS); ++p)
    if (f.names_portal[p] && (marked & (kPortalFolder << p))) score += 4;
  if (f.names_billing && (marked & kBillingWord)) score += 3;

  // 12: queries about the user interface.
  if (f.names_ui) {
    if (role == "ui_surface") score += 4;
    if (marked & kUiPlace) score += 3;
    if (f.names_button_state) {
      if (marked & kDetailPlace) score += 4;
      if (marked & kListingPlace) score -= 3;
    }
    if ((marked & kSharedUiFolder) && f.scoped_not_shared) score -= 2;
  }

  // 13-14: documentation for editing work; symbols.
  if (role == "docs" && (f.intent == "edit" || f.intent == "feature" || f.intent == "debug" || f.intent == "refactor"))
    score -= 3;
  if (n.kind.is_string && n.kind.text == "symbol") {
    score += 3;
    if (n.confidence.is_string && n.confidence.text == "high") score += 2;
  }
  return score;
}

}  // namespace corvane::kx

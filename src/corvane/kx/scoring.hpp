// The relevance of one graph node, file or symbol, to one query.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/kx/graph.hpp"
#include "corvane/kx/query.hpp"

namespace corvane::kx {

// Everything node scoring derives from the query alone, worked out once per
// query instead of once per node.
struct QueryFacts {
  std::vector<std::string> terms;
  std::string query;  // as given
  std::string q;      // lower-cased
  std::string intent;
  Route route;
  TermSet term_set;       // `terms`
  TermSet route_set;      // the route's segments
  std::string route_method;  // lower-cased
  // Which fixed words the lower-cased query holds.
  std::array<bool, 3> names_portal{};  // restaurant, customer, admin
  bool names_billing;      // payment, invoice, checkout
  bool names_ui;           // button, modal, card...
  bool names_button_state; // a button and a status, payment, checkout or invoice
  bool scoped_not_shared;  // a feature area, and nothing global or shared
  uint64_t serial;         // distinct for every QueryFacts made in a run

  QueryFacts(std::vector<std::string> query_terms, std::string_view query_text);
};

// Working memory of node scoring, one for each thread that scores: with it a
// node costs no heap allocation once the buffers have grown.
struct ScoreScratch {
  TermSet::Marks terms, route;
  std::string path, ext, role, text, blob;
  // The symbols of a file are stored one after another, their ids the
  // file's id, "::" and a name: what was found in the file's part is kept.
  std::string head;  // the last lower-cased id up to its first ':'
  uint64_t head_serial = 0;  // of the QueryFacts it was found for
  uint32_t head_markers = 0, head_terms = 0;
};

// Scores node `i` of a loaded graph; `scratch` is the caller's to reuse from
// one node (and one question) to the next.
int64_t score_node(const Graph& graph, std::size_t i, const QueryFacts& facts, ScoreScratch& scratch);

}  // namespace corvane::kx

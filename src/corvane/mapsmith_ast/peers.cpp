#include "corvane/mapsmith_ast/peers.hpp"

namespace corvane::mapsmith_ast {

const std::array<PeerPair, 22>& _PEER_PAIRS() {
  static const std::array<PeerPair, 22> pairs = {{
      {re::Regex("^routes?$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^route$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^router$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^routes?$", re::I), re::Regex("^guards?$", re::I)},
      {re::Regex("^routes?$", re::I), re::Regex("^interceptors?$", re::I)},
      {re::Regex("^controllers?$", re::I), re::Regex("^services?$", re::I)},
      {re::Regex("^handlers?$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^handlers?$", re::I), re::Regex("^validators?$", re::I)},
      {re::Regex("^views?$", re::I), re::Regex("^serializers?$", re::I)},
      {re::Regex("^views?$", re::I), re::Regex("^schemas?$", re::I)},
      {re::Regex("^resolvers?$", re::I), re::Regex("^guards?$", re::I)},
      {re::Regex("^resolvers?$", re::I), re::Regex("^interceptors?$", re::I)},
      {re::Regex("^models?$", re::I), re::Regex("^schemas?$", re::I)},
      {re::Regex("^models?$", re::I), re::Regex("^migrations?$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^guards?$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^permissions?$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^policies$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^handlers?$", re::I), re::Regex("^routers?$", re::I)},
      {re::Regex("^services?$", re::I), re::Regex("^repositor(?:y|ies)$", re::I)},
      {re::Regex("^services?$", re::I), re::Regex("^repos?$", re::I)},
      {re::Regex("^routes?$", re::I), re::Regex("^dep(endencies)?s?$", re::I)},
  }};
  return pairs;
}

}  // namespace corvane::mapsmith_ast

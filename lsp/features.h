// What the requests about a document answer, from the analysis of its
// image: each a function of the analysis, the document's input and the
// request's parameters, returning the protocol's result. A request that
// cannot be carried out throws request_refused with the protocol's error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lsp/analysis.h"

namespace hexlink::lsp {

// A request refused: the protocol's error code and its message.
struct request_refused : std::runtime_error {
  request_refused(int32_t code, const std::string& message)
      : std::runtime_error(message), code(code) {}
  int32_t code;
};

// The most semantic tokens a document is given (5 numbers each in the
// answer): past them, the rest of the document has none.
inline constexpr size_t Semantic_token_limit = 1'000'000;
// The most items a completion or a workspace's symbols list.
inline constexpr size_t Completion_limit = 500;
inline constexpr size_t Symbol_limit = 1000;

// The legend of the semantic tokens: their types and modifiers, by number.
json semantic_tokens_legend();

json definition(const analysis& a, uint32_t input, const position& p);
json references(const analysis& a, uint32_t input, const position& p, bool with_definition);
json document_highlight(const analysis& a, uint32_t input, const position& p);
json hover(const analysis& a, uint32_t input, const position& p);
json document_symbols(const analysis& a, uint32_t input);
// The labels of these analyses whose names hold `query`, case ignored.
json workspace_symbols(const std::vector<const analysis*>& analyses, const std::string& query);
json completion(const analysis& a, uint32_t input, const position& p);
json prepare_rename(const analysis& a, uint32_t input, const position& p);
json rename(const analysis& a, uint32_t input, const position& p, const std::string& new_name);
// The tokens of lines [first, last] (from 0) of the document.
json semantic_tokens(const analysis& a, uint32_t input, uint32_t first, uint32_t last);
// The quick fixes of the diagnostics that meet the range.
json code_actions(const analysis& a, uint32_t input, const range& r);

// Why a label cannot be renamed to `name` in this analysis, or "".
std::string rename_refused(const analysis& a, const std::string& name);

}  // namespace hexlink::lsp

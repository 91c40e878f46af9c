// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The scratch space that attribute lists are read into, held by the builder
// for the whole load and filled by the parser (markup.hpp).
#pragma once

#include "attr_names.hpp"
#include "node_pool.hpp"
#include "tag_attrs.hpp"
#include "text_buffer.hpp"

// The scratch space of attribute lists: the buffer that reads a name, the
// tag's attributes so far (whose buffer a value is read into) and the
// duplicate-name table.  They are
// made at the first attribute list of a load (the table at the first big
// one) and reused by every later one, instead of allocations per start tag.
struct tarn_attr_buffers {
  tarn_text_buffer name;
  tarn_tag_attrs tag;
  tarn_attr_names names;
  // Where the packed sets come from: a SAX load's spare blocks, or a tree
  // load's pages.
  tarn_node_pool *spares = nullptr;
  tarn_page_arena *pages = nullptr;
};

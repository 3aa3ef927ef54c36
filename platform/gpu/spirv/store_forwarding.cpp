#include "store_forwarding.h"

#include "op_footprint.h"

namespace gpu::spirv {

namespace {

bool overlaps(const std::vector<RowRange>& ranges, uint32_t first, uint32_t count) {
  for (const RowRange& r : ranges)
    if (r.first < first + count && first < r.first + r.count) return true;
  return false;
}

}  // namespace

void forwardEntryStores(Program& p) {
  if (p.blocks.empty()) return;
  const RowUses uses = countRowUses(p);
  const std::vector<uint8_t>& readers = uses.readers;
  const std::vector<uint8_t>& writers = uses.writers;

  const Block& entry = p.blocks[0];
  std::vector<bool> removed(entry.opCount, false);
  std::vector<RowRange> reads, writes;
  for (uint32_t k = 0; k < entry.opCount; ++k) {
    const Op& store = p.ops[entry.opBegin + k];
    if (store.kind != OpKind::MaskedCopy) continue;
    const uint32_t value = store.a, var = store.dst, rows = store.rows;
    bool single = true;  // the store is the value's only reader, its maker the only writer
    for (uint32_t r = value; r < value + rows; ++r) single &= readers[r] == 1 && writers[r] == 1;
    if (!single) continue;
    // The maker: the op before the store that writes exactly the value's rows.
    for (uint32_t j = k; j-- > 0;) {
      if (removed[j]) continue;
      Op& maker = p.ops[entry.opBegin + j];
      writes.clear();
      opWrites(p, maker, writes);
      bool makes = writes.size() == 1 && writes[0].first == value && writes[0].count == rows && maker.dst == value &&
                   maker.kind != OpKind::MaskedCopy && maker.kind != OpKind::StoreDynamic;
      reads.clear();
      opReads(p, maker, reads);
      if (makes) {
        if (!overlaps(reads, var, rows)) {
          maker.dst = var;
          removed[k] = true;
        }
        break;
      }
      // An op between the two: it must leave the variable alone.
      if (overlaps(reads, var, rows) || overlaps(writes, var, rows)) break;
    }
  }
  // Drop the removed stores from the op list.
  std::vector<Op> ops;
  ops.reserve(p.ops.size());
  for (size_t b = 0; b < p.blocks.size(); ++b) {
    Block& block = p.blocks[b];
    uint32_t begin = static_cast<uint32_t>(ops.size());
    for (uint32_t k = 0; k < block.opCount; ++k)
      if (b != 0 || !removed[k]) ops.push_back(p.ops[block.opBegin + k]);
    block.opBegin = begin;
    block.opCount = static_cast<uint32_t>(ops.size()) - begin;
  }
  p.ops = std::move(ops);
}

}  // namespace gpu::spirv

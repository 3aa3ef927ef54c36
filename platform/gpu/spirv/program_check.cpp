/*
 * Walks a built program once and rejects it if a register row or table index it names is out of
 * bounds. The walk goes from constants and interface copies through the ops to the blocks with
 * their edges and copies, and nearly every row test ends in one comparison against totalRows. A
 * table index is tested before the entry behind it is read, so the checker itself stays in bounds
 * on a damaged program. A failed test is recorded and the walk goes on; the first reason recorded
 * becomes the error text.
 */
#include "program_check.h"

namespace gpu::spirv {

namespace {

class Checker {
 public:
  Checker(const Program& p, std::string& error) : p_(p), error_(error) {}

  bool run() {
    // The register file fills its first constantRows rows by indexing constantWords, so the two
    // sizes must agree and fit within totalRows.
    if (p_.constantWords.size() != p_.constantRows || p_.constantRows > p_.totalRows)
      return fail("constant rows");
    // Per-vertex inputs lie one vertex after another: 4 components for 3 vertices take 12 rows. A
    // vertices value of 0 marks an input that is not per vertex and counts as one.
    for (const IoCopy& io : p_.inputCopies) rows(io.row, uint64_t(io.components) * (io.vertices ? io.vertices : 1));
    for (const IoCopy& io : p_.outputCopies) rows(io.row, io.components);
    for (const Op& op : p_.ops) checkOp(op);
    // Returns at once, so this reason replaces one recorded earlier.
    if (p_.blocks.empty()) return fail("no blocks");
    for (const Block& b : p_.blocks) checkBlock(b);
    return ok_ || fail(what_);
  }

 private:
  const Program& p_;
  std::string& error_;
  bool ok_ = true;
  const char* what_ = "";

  bool fail(const char* what) {
    error_ = std::string("SPIR-V module compiles to an inconsistent program (") + what + ")";
    return false;
  }
  // Keeps the first reason only. It does not stop the walk, so a caller about to index with the
  // rejected value must return.
  void bad(const char* what) {
    if (ok_) what_ = what;
    ok_ = false;
  }
  // The sum is 64-bit, so a row near the 32-bit limit cannot wrap back into range. With totalRows
  // 10, first 8 passes with count 2 and fails with count 3.
  void rows(uint64_t first, uint64_t count) {
    if (first + count > p_.totalRows) bad("register out of range");
  }
  // Step 0 means one row serves all result rows, so only that row has to exist.
  void operand(uint32_t row, uint8_t step, uint64_t count) { rows(row, step ? count : 1); }

  void checkImage(const Op& op, uint32_t resultRows) {
    if (op.aux >= p_.images.size()) return bad("image access");
    const ImageAccess& a = p_.images[op.aux];
    if (a.textureSlot >= uint32_t(kMaxTextureSlots) || a.samplerSlot >= uint32_t(kMaxSamplerSlots))
      return bad("resource slot");
    rows(op.dst, resultRows);
    if (op.kind == OpKind::ImageSample || op.kind == OpKind::ImageFetch) rows(a.coordinate, 2);
    if (a.hasLod) rows(a.lod, 1);
    if (a.hasBias) rows(a.bias, 1);
    if (a.hasGrad) { rows(a.gradX, 2); rows(a.gradY, 2); }
  }

  void checkOp(const Op& op) {
    const uint32_t n = op.rows;
    // Matrix ops pack their dimensions into aux a byte each. For MatrixTimesMatrix, 0x020304 gives
    // lo 4, mid 3, hi 2: op.a spans 12 rows, op.b 6 and the result 8.
    const uint32_t lo = op.aux & 0xFF, mid = (op.aux >> 8) & 0xFF, hi = (op.aux >> 16) & 0xFF;
    switch (op.kind) {
      case OpKind::Dot: case OpKind::Length: case OpKind::Distance: case OpKind::Any: case OpKind::All:
        rows(op.dst, 1); rows(op.a, op.aux); rows(op.b, op.aux);
        return;
      case OpKind::MatrixTimesVector: rows(op.dst, mid); rows(op.a, lo * mid); rows(op.b, lo); return;
      case OpKind::VectorTimesMatrix: rows(op.dst, lo); rows(op.a, mid); rows(op.b, lo * mid); return;
      case OpKind::MatrixTimesMatrix: rows(op.dst, hi * lo); rows(op.a, mid * lo); rows(op.b, hi * mid); return;
      case OpKind::Transpose: rows(op.dst, lo * mid); rows(op.a, lo * mid); return;
      case OpKind::OuterProduct: rows(op.dst, lo * mid); rows(op.a, lo); rows(op.b, mid); return;
      case OpKind::Cross: rows(op.dst, 3); rows(op.a, 3); rows(op.b, 3); return;
      case OpKind::Refract: rows(op.dst, n); rows(op.a, n); rows(op.b, n); rows(op.c, 1); return;
      case OpKind::Broadcast: rows(op.dst, n); rows(op.a, 1); return;
      case OpKind::DynamicOffset: rows(op.dst, 1); rows(op.a, 1); rows(op.b, 1); return;
      // Covers start offsets 0 through aux: with op.a 20, aux 8 and n 4, rows 20 to 31 must exist.
      // StoreDynamic mirrors this on op.dst.
      case OpKind::LoadDynamic: rows(op.dst, n); rows(op.a, uint64_t(op.aux) + n); rows(op.b, 1); return;
      case OpKind::StoreDynamic: rows(op.dst, uint64_t(op.aux) + n); rows(op.a, n); rows(op.b, 1); return;
      case OpKind::LoadUniform: case OpKind::LoadUniformDynamic: {
        if (op.aux >= p_.uniformAccesses.size()) return bad("constant-buffer access");
        const UniformAccess& u = p_.uniformAccesses[op.aux];
        if (u.slot >= uint32_t(kMaxConstantBufferSlots) || uint64_t(u.rowBegin) + u.rowCount > p_.uniformRows.size())
          return bad("constant-buffer access");
        // Each loaded word names its own destination row, so the table is checked here rather than
        // op.dst.
        for (uint32_t i = 0; i < u.rowCount; ++i) rows(p_.uniformRows[u.rowBegin + i].dstRow, 1);
        if (op.kind == OpKind::LoadUniformDynamic) rows(op.b, 1);
        return;
      }
      case OpKind::ImageSample: case OpKind::ImageFetch: return checkImage(op, 4);
      case OpKind::ImageQuerySize: return checkImage(op, 2);
      case OpKind::ImageQueryLevels: return checkImage(op, 1);
      case OpKind::EmitVertex: case OpKind::EndPrimitive: return;
      default:
        // An op kind without a case of its own is checked as element-wise, so one with another
        // operand shape needs its own case above.
        if (op.kind >= OpKind::Count) return bad("op kind");
        // Element-wise: n result rows from up to three operands.
        rows(op.dst, n);
        operand(op.a, op.aStep, n);
        operand(op.b, op.bStep, n);
        operand(op.c, op.cStep, n);
        return;
    }
  }

  void checkBlock(const Block& b) {
    if (uint64_t(b.opBegin) + b.opCount > p_.ops.size()) return bad("block ops");
    if (uint64_t(b.edgeBegin) + b.edgeCount > p_.edges.size()) return bad("block edges");
    if (uint64_t(b.entryCopyBegin) + b.entryCopyCount > p_.copies.size()) return bad("block copies");
    for (uint32_t k = 0; k < b.entryCopyCount; ++k) copy(p_.copies[b.entryCopyBegin + k]);
    if (b.terminator == Terminator::Conditional || b.terminator == Terminator::Switch) rows(b.condition, 1);
    // One edge has no literal, so 4 edges need 3 literals. The edgeCount test keeps the
    // subtraction from wrapping when there are no edges.
    if (b.terminator == Terminator::Switch && b.edgeCount > 0 &&
        uint64_t(b.caseBegin) + b.edgeCount - 1 > p_.caseLiterals.size())
      return bad("switch cases");
    for (uint32_t k = 0; k < b.edgeCount; ++k) {
      const Edge& e = p_.edges[b.edgeBegin + k];
      if (e.target >= p_.blocks.size() || uint64_t(e.copyBegin) + e.copyCount > p_.copies.size())
        return bad("edge");
      for (uint32_t c = 0; c < e.copyCount; ++c) copy(p_.copies[e.copyBegin + c]);
    }
  }

  void copy(const RowCopy& c) {
    rows(c.dst, c.rows);
    rows(c.src, c.rows);
  }
};

}  // namespace

bool checkProgram(const Program& program, std::string& error) { return Checker(program, error).run(); }

}  // namespace gpu::spirv

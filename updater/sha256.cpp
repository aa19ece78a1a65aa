// SHA-256 (FIPS 180-4): a portable block function and one on the x86 SHA extensions.
#include "sha256.h"

#include <cpuid.h>
#include <immintrin.h>

namespace {

constexpr uint32_t kRound[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

constexpr uint32_t kInitial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PortableBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = LoadBe32(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                          kRound[t] + w[t];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

// The SHA extensions keep the state as ABEF and CDGH and take the round constants added to
// the message words, four rounds per pair of SHA256RNDS2. Each round depends on the one
// before, so `Lanes` independent messages are interleaved to keep the SHA unit busy.
template <int Lanes>
__attribute__((target("sha,sse4.1,ssse3"))) void ShaExtensionLanes(uint32_t* const state[],
                                                                     const uint8_t* const data[],
                                                                     size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0C0D0E0F08090A0BULL, 0x0405060700010203ULL);
  __m128i abef[Lanes], cdgh[Lanes];
  for (int l = 0; l < Lanes; ++l) {
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state[l]));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state[l] + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    abef[l] = _mm_alignr_epi8(cdab, efgh, 8);
    cdgh[l] = _mm_blend_epi16(efgh, cdab, 0xF0);
  }
  for (size_t block = 0; block < blocks; ++block) {
    __m128i abef_before[Lanes], cdgh_before[Lanes], w[Lanes][4];
    for (int l = 0; l < Lanes; ++l) {
      abef_before[l] = abef[l];
      cdgh_before[l] = cdgh[l];
    }
    for (int group = 0; group < 16; ++group) {
      const __m128i k_group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group));
      for (int l = 0; l < Lanes; ++l) {
        __m128i& words = w[l][group & 3];
        if (group < 4) {
          words = _mm_shuffle_epi8(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(data[l] + 64 * block + 16 * group)), byte_swap);
        } else {
          // W[t-16] + s0(W[t-15]), + W[t-7], then + s1(W[t-2]) lane by lane.
          const __m128i& w15 = w[l][(group + 1) & 3];
          const __m128i& w8 = w[l][(group + 2) & 3];
          const __m128i& w4 = w[l][(group + 3) & 3];
          words = _mm_sha256msg1_epu32(words, w15);
          words = _mm_add_epi32(words, _mm_alignr_epi8(w4, w8, 4));
          words = _mm_sha256msg2_epu32(words, w4);
        }
        __m128i k = _mm_add_epi32(words, k_group);
        cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], k);
        k = _mm_shuffle_epi32(k, 0x0E);
        abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], k);
      }
    }
    for (int l = 0; l < Lanes; ++l) {
      abef[l] = _mm_add_epi32(abef[l], abef_before[l]);
      cdgh[l] = _mm_add_epi32(cdgh[l], cdgh_before[l]);
    }
  }
  for (int l = 0; l < Lanes; ++l) {
    const __m128i feba = _mm_shuffle_epi32(abef[l], 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh[l], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state[l]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state[l] + 4), _mm_alignr_epi8(dchg, feba, 8));
  }
}

void ShaExtensionBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
  uint32_t* const states[1] = {state};
  const uint8_t* const datas[1] = {data};
  ShaExtensionLanes<1>(states, datas, blocks);
}

bool ProcessorHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

using BlockFunction = void (*)(uint32_t*, const uint8_t*, size_t);
BlockFunction g_blocks = nullptr;

BlockFunction Blocks() {
  if (g_blocks == nullptr) g_blocks = ProcessorHasShaExtensions() ? ShaExtensionBlocks : PortableBlocks;
  return g_blocks;
}

constexpr int kLanes = 4;

// `blocks` 64-byte blocks of each of the four lanes.
void FourLanes(uint32_t* const state[kLanes], const uint8_t* const data[kLanes], size_t blocks) {
  if (Blocks() == ShaExtensionBlocks) {
    ShaExtensionLanes<kLanes>(state, data, blocks);
    return;
  }
  for (int l = 0; l < kLanes; ++l) PortableBlocks(state[l], data[l], blocks);
}

}  // namespace

void Sha256Piece(const uint8_t* data, size_t size, uint8_t digest[kSha256Size]) {
  const size_t lane = size / (64 * kLanes) * 64;
  Sha256 lanes[kLanes];
  uint32_t* states[kLanes];
  const uint8_t* starts[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    Sha256Begin(lanes[l]);
    lanes[l].total = lane;
    states[l] = lanes[l].state;
    starts[l] = data + l * lane;
  }
  if (lane != 0) FourLanes(states, starts, lane / 64);
  Sha256 outer;
  Sha256Begin(outer);
  uint8_t part[kSha256Size];
  for (int l = 0; l < kLanes; ++l) {
    Sha256End(lanes[l], part);
    Sha256Feed(outer, part, kSha256Size);
  }
  Sha256 tail;
  Sha256Begin(tail);
  Sha256Feed(tail, data + kLanes * lane, size - kLanes * lane);
  Sha256End(tail, part);
  Sha256Feed(outer, part, kSha256Size);
  Sha256End(outer, digest);
}

bool Sha256UsePortable(bool portable) {
  g_blocks = portable || !ProcessorHasShaExtensions() ? PortableBlocks : ShaExtensionBlocks;
  return g_blocks == ShaExtensionBlocks;
}

void Sha256Begin(Sha256& sha) {
  for (int i = 0; i < 8; ++i) sha.state[i] = kInitial[i];
  sha.pending_size = 0;
  sha.total = 0;
}

void Sha256Feed(Sha256& sha, const uint8_t* data, size_t size) {
  sha.total += size;
  if (sha.pending_size != 0) {
    while (size > 0 && sha.pending_size < 64) {
      sha.pending[sha.pending_size++] = *data++;
      --size;
    }
    if (sha.pending_size < 64) return;
    Blocks()(sha.state, sha.pending, 1);
    sha.pending_size = 0;
  }
  if (size >= 64) {
    Blocks()(sha.state, data, size / 64);
    data += size & ~size_t(63);
    size &= 63;
  }
  while (size > 0) {
    sha.pending[sha.pending_size++] = *data++;
    --size;
  }
}

void Sha256End(Sha256& sha, uint8_t digest[kSha256Size]) {
  const uint64_t bits = sha.total * 8;
  uint8_t tail[72] = {0x80};
  const uint32_t pad = (sha.pending_size < 56 ? 56 : 120) - sha.pending_size;
  for (int i = 0; i < 8; ++i) tail[pad + i] = uint8_t(bits >> (56 - 8 * i));
  Sha256Feed(sha, tail, pad + 8);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = uint8_t(sha.state[i] >> 24);
    digest[4 * i + 1] = uint8_t(sha.state[i] >> 16);
    digest[4 * i + 2] = uint8_t(sha.state[i] >> 8);
    digest[4 * i + 3] = uint8_t(sha.state[i]);
  }
}

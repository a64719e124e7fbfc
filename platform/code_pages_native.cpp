// The code pages built from ICU's converters, with Windows's own answers where ICU has none or
// another (chiefly Windows's best fit, which ICU does not carry).
#include <pthread.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/code_page_table.h"
#include "platform/code_pages.h"

namespace vantrel::platform {
namespace {

struct LeadRange {
  std::uint8_t first;
  std::uint8_t last;
};

struct PageSource {
  unsigned number;
  const char* icu_name;
  // What Windows gives for a byte or pair the code page does not define.
  char16_t text_default;
  std::array<LeadRange, 2> leads;
};

constexpr LeadRange kNoLeads{1, 0};
constexpr std::array<PageSource, 14> kPages = {{
    {874, "windows-874-2000", u'?', {kNoLeads, kNoLeads}},
    // ICU's converter for Windows code page 932 (its alias "windows-932").
    {932, "ibm-943_P15A-2003", u'\u30FB', {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {936, "windows-936-2000", u'?', {{{0x81, 0xFE}, kNoLeads}}},
    {949, "windows-949-2000", u'?', {{{0x81, 0xFE}, kNoLeads}}},
    {950, "windows-950-2000", u'?', {{{0x81, 0xFE}, kNoLeads}}},
    {1250, "windows-1250", u'?', {kNoLeads, kNoLeads}},
    {1251, "windows-1251", u'?', {kNoLeads, kNoLeads}},
    {1252, "windows-1252", u'?', {kNoLeads, kNoLeads}},
    {1253, "windows-1253", u'?', {kNoLeads, kNoLeads}},
    {1254, "windows-1254", u'?', {kNoLeads, kNoLeads}},
    {1255, "windows-1255", u'?', {kNoLeads, kNoLeads}},
    {1256, "windows-1256", u'?', {kNoLeads, kNoLeads}},
    {1257, "windows-1257", u'?', {kNoLeads, kNoLeads}},
    {1258, "windows-1258", u'?', {kNoLeads, kNoLeads}},
}};

const PageSource* FindSource(unsigned codepage) {
  for (const PageSource& page : kPages) {
    if (page.number == codepage) return &page;
  }
  return nullptr;
}

// ucnv_open and ucnv_close hold ICU's converter-cache lock, which a child forked meanwhile would
// wait on for ever; forks wait for those calls instead (the rest of a build takes no lock).
pthread_mutex_t icu_cache_calls = PTHREAD_MUTEX_INITIALIZER;
void HoldIcuCacheCalls() {
  pthread_mutex_lock(&icu_cache_calls);
}
void ReleaseIcuCacheCalls() {
  pthread_mutex_unlock(&icu_cache_calls);
}
[[maybe_unused]] const int kForkWaitsForIcu =
    pthread_atfork(HoldIcuCacheCalls, ReleaseIcuCacheCalls, ReleaseIcuCacheCalls);

struct IcuCacheCall {
  IcuCacheCall() { HoldIcuCacheCalls(); }
  ~IcuCacheCall() { ReleaseIcuCacheCalls(); }
  IcuCacheCall(const IcuCacheCall&) = delete;
  IcuCacheCall& operator=(const IcuCacheCall&) = delete;
};

UConverter* OpenConverter(const char* name, UErrorCode* status) {
  const IcuCacheCall call;
  return ucnv_open(name, status);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const {
    const IcuCacheCall call;
    ucnv_close(converter);
  }
};
struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

[[noreturn]] void RaiseIcuError(const PageSource& page, UErrorCode status) {
  throw RaisedError(error_number::kConversion,
                    u"ICU cannot convert code page " + Utf16Number(page.number) + u" (" +
                        Utf16(page.icu_name) + u": " + Utf16(u_errorName(status)) + u")");
}

// The one code unit ICU gives for these bytes, or nothing when it gives no single unit.
std::optional<char16_t> IcuUnit(UConverter* converter, const std::uint8_t* bytes, int count) {
  UErrorCode status = U_ZERO_ERROR;
  UChar out[4];
  const int n =
      ucnv_toUChars(converter, out, 4, reinterpret_cast<const char*>(bytes), count, &status);
  if (U_FAILURE(status) || n != 1) return std::nullopt;
  return static_cast<char16_t>(out[0]);
}

std::unique_ptr<CodePageTable> Build(const PageSource& page, bool with_exceptions) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(OpenConverter(page.icu_name, &status));
  if (U_FAILURE(status)) RaiseIcuError(page, status);
  UConverter* c = converter.get();
  ucnv_setFallback(c, true);
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) RaiseIcuError(page, status);

  std::array<bool, 256> lead{};
  for (const LeadRange& range : page.leads) {
    for (unsigned b = range.first; b <= range.last; ++b) lead[b] = true;
  }

  // Windows writes "?" for every code unit it has no byte for, each half of a surrogate pair too.
  std::vector<CodePageTable::Bytes> unit_to_bytes(0x10000, '?');
  std::unique_ptr<USet, SetCloser> mapped(uset_openEmpty());
  ucnv_getUnicodeSet(c, mapped.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  if (U_FAILURE(status)) RaiseIcuError(page, status);
  for (int item = 0; item < uset_getItemCount(mapped.get()); ++item) {
    UChar32 first = 0, last = 0;
    if (uset_getItem(mapped.get(), item, &first, &last, nullptr, 0, &status) != 0) continue;
    for (UChar32 cp = first; cp <= std::min<UChar32>(last, 0xFFFF); ++cp) {
      if (IsSurrogate(cp)) continue;
      const UChar unit = static_cast<UChar>(cp);
      char out[4];
      UErrorCode one = U_ZERO_ERROR;
      const int n = ucnv_fromUChars(c, out, 4, &unit, 1, &one);
      const auto b0 = static_cast<std::uint8_t>(out[0]), b1 = static_cast<std::uint8_t>(out[1]);
      if (U_SUCCESS(one) && n == 1) unit_to_bytes[cp] = b0;
      if (U_SUCCESS(one) && n == 2)
        unit_to_bytes[cp] = static_cast<CodePageTable::Bytes>(b0 << 8 | b1);
    }
  }

  std::array<char16_t, 256> byte_to_unit{};
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    byte_to_unit[b] =
        lead[b] ? page.text_default : IcuUnit(c, &byte, 1).value_or(page.text_default);
  }
  std::vector<char16_t> pair_to_unit;
  if (std::find(lead.begin(), lead.end(), true) != lead.end()) {
    pair_to_unit.assign(0x10000, page.text_default);
    for (unsigned l = 0; l < 256; ++l) {
      if (!lead[l]) continue;
      for (unsigned t = 1; t < 256; ++t) {
        const std::uint8_t pair[2] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(t)};
        pair_to_unit[l * 256 + t] = IcuUnit(c, pair, 2).value_or(page.text_default);
      }
    }
  }

  if (with_exceptions) {
    for (const CodePageExceptions& table : WindowsExceptions()) {
      if (table.codepage != page.number) continue;
      for (const CodePageException& e : table.to_bytes) unit_to_bytes[e.from] = e.to;
      for (const CodePageException& e : table.to_text) {
        if (e.from > 0xFF) {
          pair_to_unit[e.from] = static_cast<char16_t>(e.to);
        } else {
          byte_to_unit[e.from] = static_cast<char16_t>(e.to);
        }
      }
    }
  }
  return std::make_unique<CodePageTable>(std::move(unit_to_bytes), byte_to_unit, lead,
                                         std::move(pair_to_unit));
}

}  // namespace

std::unique_ptr<CodePageTable> BuildCodePageTable(unsigned codepage, bool with_exceptions) {
  const PageSource* page = FindSource(codepage);
  return page ? Build(*page, with_exceptions) : nullptr;
}

const AnsiCodePage* FindCodePage(unsigned codepage) {
  const PageSource* page = FindSource(codepage);
  if (page == nullptr) return nullptr;
  const std::size_t index = static_cast<std::size_t>(page - kPages.data());
  // Published once and kept for the life of the process. Each thread that finds no table builds its
  // own and the first to publish wins, so no lock or once-flag is held across a build (a child
  // forked mid-build would wait on it for ever); a losing builder discards its copy.
  static std::array<std::atomic<const CodePageTable*>, kPages.size()> published{};
  const CodePageTable* table = published[index].load(std::memory_order_acquire);
  if (table != nullptr) return table;
  std::unique_ptr<CodePageTable> built = Build(*page, true);
  if (published[index].compare_exchange_strong(table, built.get(), std::memory_order_acq_rel)) {
    return built.release();
  }
  return table;
}

}  // namespace vantrel::platform

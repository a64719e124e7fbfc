// Encriptar timed as a Windows client sees it: the registered Vantrel.dll created by ProgID and
// called through its vtable, beside the straightforward loop over the reference transform in the
// same process (every attempt a full EncryptString with its check), on the same text.
// Usage: vantrel_encriptar_client [characters, default 2048] [COM calls, 300] [loop calls, 20]
// Prints the mean milliseconds per call of each, the loop's attempts, and their ratio.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Vantrel_idl.h"
#include "common/raised_error.h"
#include "component/clsVantrel.h"
#include "platform/ansi.h"
#include "skipjack/sealed_buffer.h"
#include "tests/reference/skipjack_reference.h"
#include "tests/test_support.h"

namespace {

// The benchmarks' sample text: the same letters as bench/encriptar_bench.cpp gives.
std::u16string SampleText(int length) {
  std::mt19937 gen(11);
  std::u16string text(static_cast<std::size_t>(length), u' ');
  for (auto& c : text) c = static_cast<char16_t>(u'a' + gen() % 26);
  return text;
}

double Seconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s failed: %#lx\n", what, static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int length = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int com_calls = argc > 2 ? std::atoi(argv[2]) : 300;
  const int loop_calls = argc > 3 ? std::atoi(argv[3]) : 20;
  if (length <= 0 || com_calls <= 0 || loop_calls < 0) {
    std::fprintf(stderr, "usage: %s [characters] [COM calls] [loop calls]\n", argv[0]);
    return 2;
  }
  const std::u16string text = SampleText(length);
  const std::u16string key = u"a benchmark key";

  if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
    return Fail("CoInitializeEx", hr);
  }
  CLSID clsid;
  if (const HRESULT hr = CLSIDFromProgID(L"Vantrel.clsVantrel", &clsid); FAILED(hr)) {
    return Fail("CLSIDFromProgID", hr);
  }
  _clsVantrel* object = nullptr;
  if (const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__clsVantrel,
                                          reinterpret_cast<void**>(&object));
      FAILED(hr)) {
    return Fail("CoCreateInstance", hr);
  }
  BSTR btext = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                 static_cast<UINT>(text.size()));
  BSTR bkey = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(key.data()),
                                static_cast<UINT>(key.size()));
  int failed = 0;
  const double com_start = Seconds();
  for (int i = 0; i < com_calls; ++i) {
    BSTR cipher = nullptr;
    if (FAILED(object->Encriptar(btext, bkey, &cipher))) ++failed;
    SysFreeString(cipher);
  }
  const double com_ms = (Seconds() - com_start) * 1000.0 / com_calls;
  object->Release();
  SysFreeString(btext);
  SysFreeString(bkey);
  CoUninitialize();

  // The loop draws from seeds 0, 1, ... as BM_Encriptar_SameDraws does natively.
  vantrel::testing::SeededSource source;
  vantrel::reference::ReferenceSkipjack plain(
      vantrel::platform::Services{&vantrel::platform::SystemAnsiCodePage(), &source});
  const std::int32_t bound =
      vantrel::clsVantrel::MaxAttempts(vantrel::skipjack::SealedLength(length));
  const double loop_start = Seconds();
  for (int i = 0; i < loop_calls; ++i) {
    source.Start(static_cast<std::uint64_t>(i));
    try {
      vantrel::reference::StraightforwardEncriptar(plain, text, key, bound);
    } catch (const vantrel::RaisedError&) {
      ++failed;
    }
  }
  const double loop_seconds = Seconds() - loop_start;
  // A sealing of T bytes comes free of 0 bytes with probability (255/256)^T, so the loop's time
  // per attempt times the attempts expected is what an average call costs, whatever its draws.
  const double expected =
      std::pow(256.0 / 255.0, static_cast<double>(vantrel::skipjack::SealedLength(length)));
  const double attempts = static_cast<double>(source.reseeds);
  const double loop_ms = loop_calls > 0 ? loop_seconds * 1000.0 / loop_calls : 0.0;
  const double loop_expected_ms = attempts > 0 ? loop_seconds * 1000.0 / attempts * expected : 0.0;
  std::printf("characters %d, pointer bits %d\n", length, static_cast<int>(8 * sizeof(void*)));
  std::printf("Encriptar through COM: %.3f ms per call (%d calls, %d failed)\n", com_ms, com_calls,
              failed);
  std::printf(
      "straightforward loop, reference transform: %.1f ms per call (%d calls, %.0f attempts),"
      " %.1f ms at the %.0f attempts expected\n",
      loop_ms, loop_calls, attempts, loop_expected_ms, expected);
  if (loop_expected_ms > 0) std::printf("ratio: 1/%.0f\n", loop_expected_ms / com_ms);
  return failed == 0 ? 0 : 1;
}

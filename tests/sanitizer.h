#pragma once
// What the sanitizer builds change for the tests:
// VANTREL_SANITIZER_ALLOCATOR under AddressSanitizer or ThreadSanitizer, whose allocators can hang
// a child forked while another thread is inside malloc;
// VANTREL_SANITIZER_THREAD under ThreadSanitizer, which brings its own operator new and delete,
// which a test cannot replace.
#if defined(__SANITIZE_THREAD__)
#define VANTREL_SANITIZER_THREAD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_SANITIZER_THREAD 1
#endif
#endif

#if defined(VANTREL_SANITIZER_THREAD) || defined(__SANITIZE_ADDRESS__)
#define VANTREL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_SANITIZER_ALLOCATOR 1
#endif
#endif

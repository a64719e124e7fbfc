#pragma once
// VANTREL_SANITIZER_ALLOCATOR is defined in builds under AddressSanitizer or ThreadSanitizer,
// whose allocators can hang a child forked while another thread is inside malloc.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VANTREL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VANTREL_SANITIZER_ALLOCATOR 1
#endif
#endif

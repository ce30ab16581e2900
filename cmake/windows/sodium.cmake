# libsodium as a static library for the Windows build. Its source package has no configure
# script (only autotools input), so this small project compiles its sources directly with the
# answers configure would give for x86_64 Windows with gcc. Vector code is limited to SSE2,
# which every x86_64 processor has; the rest falls back to portable C.
# Only the parts the Windows programs link are compiled (40 of the library's 106 sources):
# Ed25519 signatures, BLAKE2b, SHA-256/512, scrypt (the publisher's key passphrase), random
# bytes, base64 and the helpers, and what sodium_init() sets up (the implementation choices of
# Argon2, Poly1305, X25519, ChaCha20 and Salsa20). A call into another part fails to link and
# names the function: add the source that defines it.
# Used by scripts/setup-windows as the CMakeLists.txt of the unpacked source tree.
cmake_minimum_required(VERSION 3.25)
project(sodium LANGUAGES C)

set(sources
    sodium/codecs.c sodium/core.c sodium/runtime.c sodium/utils.c
    randombytes/randombytes.c randombytes/sysrandom/randombytes_sysrandom.c
    crypto_verify/sodium/verify.c
    # Signatures
    crypto_sign/crypto_sign.c crypto_sign/ed25519/sign_ed25519.c
    crypto_sign/ed25519/ref10/keypair.c crypto_sign/ed25519/ref10/open.c
    crypto_sign/ed25519/ref10/sign.c crypto_core/ed25519/ref10/ed25519_ref10.c
    crypto_hash/sha512/cp/hash_sha512_cp.c
    # Generic hashing
    crypto_generichash/crypto_generichash.c crypto_generichash/blake2b/ref/generichash_blake2b.c
    crypto_generichash/blake2b/ref/blake2b-ref.c
    crypto_generichash/blake2b/ref/blake2b-compress-ref.c
    # The publisher's secret key under a passphrase
    crypto_pwhash/scryptsalsa208sha256/pwhash_scryptsalsa208sha256.c
    crypto_pwhash/scryptsalsa208sha256/crypto_scrypt-common.c
    crypto_pwhash/scryptsalsa208sha256/pbkdf2-sha256.c
    crypto_pwhash/scryptsalsa208sha256/scrypt_platform.c
    crypto_pwhash/scryptsalsa208sha256/nosse/pwhash_scryptsalsa208sha256_nosse.c
    crypto_pwhash/scryptsalsa208sha256/sse/pwhash_scryptsalsa208sha256_sse.c
    crypto_hash/sha256/cp/hash_sha256_cp.c crypto_auth/hmacsha256/auth_hmacsha256.c
    # Set up by sodium_init()
    crypto_pwhash/argon2/argon2-core.c crypto_pwhash/argon2/argon2-fill-block-ref.c
    crypto_pwhash/argon2/blake2b-long.c
    crypto_onetimeauth/poly1305/onetimeauth_poly1305.c
    crypto_onetimeauth/poly1305/donna/poly1305_donna.c
    crypto_onetimeauth/poly1305/sse2/poly1305_sse2.c
    crypto_scalarmult/curve25519/scalarmult_curve25519.c
    crypto_scalarmult/curve25519/ref10/x25519_ref10.c
    crypto_stream/chacha20/stream_chacha20.c crypto_stream/chacha20/ref/chacha20_ref.c
    crypto_stream/salsa20/stream_salsa20.c crypto_stream/salsa20/ref/salsa20_ref.c
    crypto_stream/salsa20/xmm6int/salsa20_xmm6int-sse2.c crypto_core/salsa/ref/core_salsa_ref.c)
list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/src/libsodium/)
add_library(sodium STATIC ${sources})
set(include_dir ${CMAKE_SOURCE_DIR}/src/libsodium/include)
configure_file(${CMAKE_SOURCE_DIR}/builds/msvc/version.h ${include_dir}/sodium/version.h COPYONLY)
target_include_directories(sodium PRIVATE ${include_dir} ${include_dir}/sodium)
target_compile_definitions(sodium PRIVATE
    CONFIGURED=1 SODIUM_STATIC SODIUM_EXPORT= NATIVE_LITTLE_ENDIAN
    HAVE_TI_MODE HAVE_CPUID HAVE_INLINE_ASM HAVE_ATOMIC_OPS HAVE_EMMINTRIN_H HAVE_INTRIN_H
    HAVE_ALLOCA HAVE_C_VARARRAYS)
target_compile_options(sodium PRIVATE -O2 -fno-strict-aliasing -fwrapv -fvisibility=hidden
    -Wno-unknown-pragmas)

install(TARGETS sodium ARCHIVE DESTINATION lib)
install(DIRECTORY ${include_dir}/ DESTINATION include
    FILES_MATCHING PATTERN "*.h" PATTERN "private" EXCLUDE)

# One INTERFACE target carries the compiler flags every Vestrel target builds with.
add_library(vestrel_flags INTERFACE)
target_compile_features(vestrel_flags INTERFACE cxx_std_20)
target_compile_options(vestrel_flags INTERFACE -Wall -Wextra -Wpedantic)
if(VESTREL_WERROR)
    target_compile_options(vestrel_flags INTERFACE -Werror)
endif()

if(VESTREL_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VESTREL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VESTREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VESTREL_SANITIZER must be empty, 'address' or 'thread'")
endif()

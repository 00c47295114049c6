#The storage key is protected by the desktop keychain(Secret Service on Linux); entries are
#sealed with OpenSSL.
find_package(Qt6Keychain REQUIRED)
    target_link_libraries(${TARGET} PUBLIC Qt6Keychain::Qt6Keychain OpenSSL::Crypto)

// The macros that expand a family's operation definitions into their descriptor structs. A family
// header includes this, then the definition macros, its definition file and their end.
// Deliberately no include guard.

#define TARVEX_OPERATION(number, family, Family_, name, Name, kind, Error, ...) \
    struct Name {                                                               \
        static constexpr std::int32_t kNumber = number;                         \
        static constexpr Family kFamily = Family::family;                       \
        static constexpr std::string_view kName = #name;                        \
        static constexpr Kind kKind = Kind::kind;                               \
        static constexpr bool kHasError = !std::is_same_v<Error, NoError>;      \
        using Result = __VA_ARGS__;                                             \
        struct Args {
#define TARVEX_ARG(name, ...) __VA_ARGS__ name{};
#define TARVEX_END_OPERATION \
    }                        \
    ;                        \
    }                        \
    ;

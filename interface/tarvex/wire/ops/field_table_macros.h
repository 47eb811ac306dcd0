// The macros that expand a family's operation definitions into the field tables of their argument
// lists (after the descriptors). Deliberately no include guard.

#define TARVEX_OPERATION(number, family, Family_, name, Name, kind, Error, ...) \
    template <typename Self = Name::Args>                                       \
    constexpr auto fieldsOf(Name::Args*) {                                      \
        return std::tuple {
#define TARVEX_ARG(name, ...) Field<Self, __VA_ARGS__>{#name, &Self::name},
#define TARVEX_END_OPERATION \
    }                        \
    ;                        \
    }

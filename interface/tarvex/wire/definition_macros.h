// Gives every definition macro that the including consumer did not define an empty expansion.
// Deliberately no include guard: consumers include it once per expansion of the definition.

#ifndef TARVEX_RECORD
#define TARVEX_RECORD(Name)
#endif
#ifndef TARVEX_FIELD
#define TARVEX_FIELD(name, ...)
#endif
#ifndef TARVEX_END_RECORD
#define TARVEX_END_RECORD
#endif
#ifndef TARVEX_EVENT
#define TARVEX_EVENT(tag, Name, factory)
#endif
#ifndef TARVEX_SECRET_FIELD
#define TARVEX_SECRET_FIELD(name, ...) TARVEX_FIELD(name, __VA_ARGS__)
#endif
#ifndef TARVEX_END_EVENT
#define TARVEX_END_EVENT
#endif
#ifndef TARVEX_OPERATION
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...)
#endif
#ifndef TARVEX_ARG
#define TARVEX_ARG(name, ...)
#endif
#ifndef TARVEX_NAMED_ARG
#define TARVEX_NAMED_ARG(name, ...) TARVEX_ARG(name, __VA_ARGS__)
#endif
#ifndef TARVEX_END_OPERATION
#define TARVEX_END_OPERATION
#endif

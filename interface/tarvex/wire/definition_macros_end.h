// Clears the definition macros after one expansion. No include guard on purpose.
#undef TARVEX_RECORD
#undef TARVEX_FIELD
#undef TARVEX_END_RECORD
#undef TARVEX_OPERATION
#undef TARVEX_ARG
#undef TARVEX_NAMED_ARG
#undef TARVEX_END_OPERATION
#undef TARVEX_EVENT
#undef TARVEX_SECRET_FIELD
#undef TARVEX_END_EVENT

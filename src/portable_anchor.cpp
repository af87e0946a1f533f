// Keeps the portable shell library non-empty before its first module lands.
namespace zembrio::detail {
int portable_anchor = 0;
}

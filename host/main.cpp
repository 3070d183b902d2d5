// Quorvane Trivia host entry point.
#include <gio/gio.h>

extern "C" GResource* quorvane_ui_get_resource(void);

int main() {
    return quorvane_ui_get_resource() ? 0 : 101;
}

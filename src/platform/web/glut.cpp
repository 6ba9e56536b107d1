// The web GLUT: the GLUT calls the demo makes, over the page's canvas. The canvas fills
// the browser window at the device's pixel size; frames come from requestAnimationFrame,
// the clock is the page's monotonic clock, and keys that type a character reach the
// keyboard callback. There is no game mode: the screen does not switch modes here. While
// the page's WebGL context is lost nothing is drawn (the music goes on); the page says
// when it is lost, when it is back, and when its end control asks the demo to end.
#include "web.h"

#include <GL/freeglut.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>

// The canvas's drawing buffer is made the size of its box on the page in device pixels;
// true when that changed its size.
EM_JS(int, webFitCanvas, (), {
    const canvas = Module['canvas'];
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width == width && canvas.height == height)
        return 0;
    canvas.width = width;
    canvas.height = height;
    return 1;
});

EM_JS(int, webCanvasWidth, (), { return Module['canvas'].width; });
EM_JS(int, webCanvasHeight, (), { return Module['canvas'].height; });

EM_JS(void, webHideCursor, (int hidden),
      { Module['canvas'].style.cursor = hidden ? 'none' : 'auto'; });

// Keys that type one character (and Enter, Escape, Backspace, Tab, Delete, as GLUT gives
// them) wait in a queue until the next frame, where GLUT would dispatch them.
EM_JS(void, webListenKeys, (), {
    const keys = [];
    const named = {Enter : 13, Escape : 27, Backspace : 8, Tab : 9, Delete : 127};
    const listener = function(event)
    {
        if (event.ctrlKey || event.metaKey || event.altKey)
            return;
        let code = event.key.length == 1 ? event.key.charCodeAt(0) : named[event.key];
        if (code == undefined)
            return;
        keys.push(code > 255 ? 63 : code);
        event.preventDefault();
    };
    window.addEventListener('keydown', listener);
    Module['webKeys'] = {keys : keys, listener : listener};
});

EM_JS(int, webNextKey, (), {
    const keys = Module['webKeys'];
    return keys && keys.keys.length ? keys.keys.shift() : -1;
});

EM_JS(void, webForgetKeys, (), {
    const keys = Module['webKeys'];
    if (keys)
        window.removeEventListener('keydown', keys.listener);
    Module['webKeys'] = null;
});

namespace {

struct Window {
    double startMs = 0;
    bool created = false;
    bool redisplay = true; // a new window is drawn once without being asked
    bool reshaped = false;
    bool endAsked = false; // by the page's end control
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    bool paused = false; // the WebGL context is lost, until the page says it is back
    void (*display)() = nullptr;
    void (*reshape)(int, int) = nullptr;
    void (*idle)() = nullptr;
    void (*keyboard)(unsigned char, int, int) = nullptr;
};

Window window;

void dispatchKeys()
{
    for (int key = webNextKey(); key >= 0; key = webNextKey())
        if (window.keyboard != nullptr)
            window.keyboard((unsigned char)key, 0, 0);
    if (window.endAsked && window.keyboard != nullptr) {
        window.endAsked = false;
        window.keyboard(27, 0, 0); // Escape
    }
}

// As GLUT's main loop: a new size first, then the keys, then idle and display. While the
// context is lost only the keys are heard (they end the run): nothing is drawn. The frames
// go on meanwhile since the runtime ends with its main loop.
void runFrame()
{
    // The browser says so by an event only later: a frame may come in between.
    if (!window.paused && emscripten_is_webgl_context_lost(window.context))
        window.paused = true;
    if (window.paused) {
        dispatchKeys();
        return;
    }
    if ((webFitCanvas() || !window.reshaped) && window.reshape != nullptr) {
        window.reshaped = true;
        window.reshape(webCanvasWidth(), webCanvasHeight());
    }
    dispatchKeys();
    if (window.idle != nullptr)
        window.idle();
    if (window.redisplay && window.display != nullptr) {
        window.redisplay = false;
        window.display();
    }
}

} // namespace

// At the demo's exit: no more frames or keys, and the cursor back. An exit from within
// the main loop runs no exit handlers (the page's frames keep the runtime alive), so the
// page calls this itself when the demo exits; for an exit before the main loop it is an
// exit handler too.
extern "C" EMSCRIPTEN_KEEPALIVE void webLeave()
{
    emscripten_cancel_main_loop();
    webForgetKeys();
    if (window.created)
        webHideCursor(0);
}

// The page's end control: the run ends at the next frame as at a key.
extern "C" EMSCRIPTEN_KEEPALIVE void webEnd() { window.endAsked = true; }

// The context is back, empty (whether or not a frame saw it lost): the GL layer makes its
// things again and the frames go on from where the music is. Lost again meanwhile, it
// waits for the next restoration.
extern "C" EMSCRIPTEN_KEEPALIVE void webContextRestored()
{
    if (!window.created)
        return;
    window.paused = true;
    if (!restoreWebGl())
        return;
    window.paused = false;
    window.redisplay = true;
}

extern "C" {

void glutInit(int *, char **)
{
    window = Window();
    window.startMs = emscripten_get_now();
    atexit(webLeave);
}

void glutInitDisplayMode(unsigned int) {}
void glutGameModeString(const char *) {}
int glutGameModeGet(GLenum query) { return query == GLUT_GAME_MODE_WIDTH ? -1 : 0; }
int glutEnterGameMode() { return 0; }
// The canvas's place and size are the page's: it fills the browser window.
void glutInitWindowPosition(int, int) {}
void glutInitWindowSize(int, int) {}
// Full screen needs a gesture in a browser: the page's button and double-click ask for it.
void glutFullScreen() {}

void glutSetCursor(int cursor) { webHideCursor(cursor == GLUT_CURSOR_NONE); }

// A WebGL 1 context on the page's canvas with a depth buffer, as the demo asks GLUT for;
// no multisampling, as on the native screen.
int glutCreateWindow(const char *)
{
    webFitCanvas();
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = false;
    attributes.depth = true;
    attributes.stencil = false;
    attributes.antialias = false;
    attributes.majorVersion = 1;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        fprintf(stderr, "orrery: cannot draw: this browser gives no WebGL context\n");
        exit(1);
    }
    window.context = context;
    startWebGl();
    webListenKeys();
    window.created = true;
    return 1;
}

int glutGet(GLenum query)
{
    switch (query) {
    case GLUT_ELAPSED_TIME:
        return int(emscripten_get_now() - window.startMs);
    case GLUT_SCREEN_WIDTH:
    case GLUT_WINDOW_WIDTH:
        return webCanvasWidth();
    case GLUT_SCREEN_HEIGHT:
    case GLUT_WINDOW_HEIGHT:
        return webCanvasHeight();
    default:
        return 0;
    }
}

void glutDisplayFunc(void (*display)()) { window.display = display; }
void glutReshapeFunc(void (*reshape)(int, int)) { window.reshape = reshape; }
void glutIdleFunc(void (*idle)()) { window.idle = idle; }
void glutKeyboardFunc(void (*keyboard)(unsigned char, int, int)) { window.keyboard = keyboard; }
void glutPostRedisplay() { window.redisplay = true; }
// The browser shows the frame when the frame's callback returns.
void glutSwapBuffers() {}

// Never returns, as GLUT's: the frames run from the browser's animation frames, and the
// demo ends the run itself (exit) at its quit cue or a key.
void glutMainLoop() { emscripten_set_main_loop(runFrame, 0, 1); }

} // extern "C"

// The GL 1.1 calls the demo makes, with OpenGL's meaning, over WebGL: the current colour
// and texture coordinate, the projection and modelview matrices, texturing with the
// colour modulating the texels, and each glBegin..glEnd gathered in wasm memory and drawn
// by one draw call. gluPerspective is here too, since it only multiplies a matrix.
//
// Why not emscripten's legacy GL emulation: it takes a glColor* made once inside
// glBegin/glEnd (the triangle field does exactly that) for a per-vertex array and draws
// garbage, and every glVertex* is a call into JavaScript (about 130,000 a frame here). This
// layer keeps the vertices in wasm, uploads each drawing once, and turns an attribute that
// stays the same for a whole drawing (the field's colour, its texture coordinate) into a
// constant attribute instead of an array.
//
// WebGL may lose its context (a GPU reset, a phone switching apps): everything made in it
// is gone. This layer keeps what it needs to make it all again when the context comes
// back: the textures' pixels and parameters, the capabilities enabled, the blending and
// the viewport; the demo's texture names stay the same.
#include "web.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <emscripten/html5_webgl.h>
#include <webgl/webgl1.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// A column-major 4x4 matrix, as OpenGL keeps it.
struct Matrix {
    float m[16];
};

const Matrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// a × b, each element a float sum in the order OpenGL's reference implementation uses.
Matrix multiply(const Matrix &a, const Matrix &b)
{
    Matrix product;
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            product.m[column * 4 + row] =
                a.m[row] * b.m[column * 4] + a.m[4 + row] * b.m[column * 4 + 1] +
                a.m[8 + row] * b.m[column * 4 + 2] + a.m[12 + row] * b.m[column * 4 + 3];
    return product;
}

// One of the demo's textures: what the shader needs beyond WebGL's own (GL_CLAMP, which
// WebGL lacks, mixes the border colour, black, into the edge texels; WebGL clamps to the
// edge, and the shader darkens by the border's share as OpenGL's linear filter would),
// and what makes it again in a new context: its parameters and its level 0 as given.
struct TextureState {
    GLuint webName = 0; // the name in the current WebGL context; the demo's name is the key
    bool clampS = false, clampT = false;
    int width = 1, height = 1;
    std::map<GLenum, GLint> parameters; // as WebGL was given them
    bool hasImage = false;
    GLint internalFormat = 0;
    GLenum format = 0, type = 0;
    std::vector<unsigned char> pixels; // empty for an image of undefined content
};

// Bytes per pixel of the unsigned-byte formats that WebGL 1 takes.
struct PixelFormat {
    GLenum format;
    int bytes;
};

const PixelFormat pixelFormats[] = {
    {GL_ALPHA, 1}, {GL_LUMINANCE, 1}, {GL_LUMINANCE_ALPHA, 2}, {GL_RGB, 3}, {GL_RGBA, 4},
};

// The attributes of the vertices of one glBegin..glEnd: positions always, texture
// coordinates and colours only once they differ from the first vertex's.
struct Drawing {
    GLenum mode = 0;
    int count = 0;
    std::vector<float> positions, texCoords, colours;
    bool texVaries = false, colourVaries = false;
    float firstTex[2] = {0, 0};
    float firstColour[4] = {1, 1, 1, 1};
};

enum Attribute : GLuint { positionAttribute = 0, texCoordAttribute = 1, colourAttribute = 2 };

struct GlState {
    bool ready = false;
    Matrix projection = identity, modelview = identity;
    bool projectionMode = false; // which matrix the matrix calls change
    bool texturing = false;
    GLuint boundTexture = 0;
    GLuint nextTexture = 1;
    std::map<GLuint, TextureState> textures;
    std::map<GLenum, bool> capabilities; // enabled or disabled through glEnable, glDisable
    GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
    GLint viewport[4] = {0, 0, 0, 0};
    bool viewportSet = false;
    float colour[4] = {1, 1, 1, 1};
    float texCoord[2] = {0, 0};
    bool attributesSet = false; // glColor or glTexCoord since the last vertex
    Drawing drawing;
    GLuint program = 0, buffers[3] = {0, 0, 0};
    GLint transformAt = -1, texturingAt = -1, clampAt = -1, sizeAt = -1, samplerAt = -1;
    std::vector<float> quadScratch;
};

GlState gl;

Matrix &currentMatrix() { return gl.projectionMode ? gl.projection : gl.modelview; }

const char vertexSource[] = R"(
attribute vec3 position;
attribute vec2 texCoord;
attribute vec4 colour;
uniform mat4 transform;
varying vec2 vTexCoord;
varying vec4 vColour;
void main() {
    gl_Position = transform * vec4(position, 1.0);
    vTexCoord = texCoord;
    vColour = clamp(colour, 0.0, 1.0);
}
)";

const char fragmentSource[] = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D picture;
uniform float texturing;
uniform vec2 clampBorder;
uniform vec2 textureSize;
varying vec2 vTexCoord;
varying vec4 vColour;
// The share of the black border that OpenGL's GL_CLAMP mixes in along one axis.
float borderShare(float coordinate, float size) {
    float texel = clamp(coordinate, 0.0, 1.0) * size - 0.5;
    return clamp(max(-texel, texel - (size - 1.0)), 0.0, 0.5);
}
void main() {
    if (texturing > 0.5) {
        vec4 texel = texture2D(picture, vTexCoord);
        float keptS = 1.0 - clampBorder.x * borderShare(vTexCoord.x, textureSize.x);
        float keptT = 1.0 - clampBorder.y * borderShare(vTexCoord.y, textureSize.y);
        gl_FragColor = vColour * vec4(texel.rgb * keptS * keptT, texel.a * keptS * keptT);
    } else {
        gl_FragColor = vColour;
    }
}
)";

[[noreturn]] void glFailed(const char *what, const char *why)
{
    fprintf(stderr, "orrery: %s: %s\n", what, why);
    exit(1);
}

bool contextLost()
{
    return emscripten_is_webgl_context_lost(emscripten_webgl_get_current_context());
}

// 0 when the context is lost (again) meanwhile: the next restoration builds it.
GLuint compileShader(GLenum type, const char *source)
{
    const GLuint shader = emscripten_glCreateShader(type);
    emscripten_glShaderSource(shader, 1, &source, nullptr);
    emscripten_glCompileShader(shader);
    GLint compiled = 0;
    emscripten_glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled && contextLost())
        return 0;
    if (!compiled) {
        char log[1024] = "";
        emscripten_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glFailed("cannot compile a WebGL shader", log);
    }
    return shader;
}

void uploadAttribute(Attribute attribute, int size, const std::vector<float> &values, bool varies,
                     const float *constant)
{
    if (!varies) {
        emscripten_glDisableVertexAttribArray(attribute);
        if (size == 2)
            emscripten_glVertexAttrib2f(attribute, constant[0], constant[1]);
        else
            emscripten_glVertexAttrib4f(attribute, constant[0], constant[1], constant[2],
                                        constant[3]);
        return;
    }
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, gl.buffers[attribute]);
    emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(values.size() * sizeof(float)),
                            values.data(), GL_STREAM_DRAW);
    emscripten_glEnableVertexAttribArray(attribute);
    emscripten_glVertexAttribPointer(attribute, size, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// GL_QUADS as two triangles each, in place: a b c d becomes a b c, a c d.
void quadsToTriangles(std::vector<float> &values, int size, int count)
{
    std::vector<float> &out = gl.quadScratch;
    out.clear();
    static const int corners[6] = {0, 1, 2, 0, 2, 3};
    for (int quad = 0; quad + 4 <= count; quad += 4)
        for (int corner : corners)
            for (int k = 0; k < size; k++)
                out.push_back(values[size_t((quad + corner) * size + k)]);
    values.swap(out);
}

void drawGathered()
{
    Drawing &d = gl.drawing;
    GLenum mode = d.mode;
    int count = d.count;
    if (mode == GL_QUADS) {
        quadsToTriangles(d.positions, 3, count);
        if (d.texVaries)
            quadsToTriangles(d.texCoords, 2, count);
        if (d.colourVaries)
            quadsToTriangles(d.colours, 4, count);
        count = count / 4 * 6;
        mode = GL_TRIANGLES;
    }
    if (count == 0)
        return;
    emscripten_glUseProgram(gl.program);
    const Matrix transform = multiply(gl.projection, gl.modelview);
    emscripten_glUniformMatrix4fv(gl.transformAt, 1, GL_FALSE, transform.m);
    const TextureState &texture = gl.textures[gl.boundTexture];
    emscripten_glUniform1f(gl.texturingAt, gl.texturing && gl.boundTexture != 0 ? 1.0f : 0.0f);
    emscripten_glUniform2f(gl.clampAt, texture.clampS ? 1.0f : 0.0f, texture.clampT ? 1.0f : 0.0f);
    emscripten_glUniform2f(gl.sizeAt, float(texture.width), float(texture.height));
    uploadAttribute(positionAttribute, 3, d.positions, true, nullptr);
    uploadAttribute(texCoordAttribute, 2, d.texCoords, d.texVaries, d.firstTex);
    uploadAttribute(colourAttribute, 4, d.colours, d.colourVaries, d.firstColour);
    emscripten_glDrawArrays(mode, 0, count);
}

// The program and its buffers, in the current context; false when the context is lost
// meanwhile.
bool buildProgram()
{
    const GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    if (vertexShader == 0 || fragmentShader == 0)
        return false;
    const GLuint program = emscripten_glCreateProgram();
    emscripten_glAttachShader(program, vertexShader);
    emscripten_glAttachShader(program, fragmentShader);
    emscripten_glBindAttribLocation(program, positionAttribute, "position");
    emscripten_glBindAttribLocation(program, texCoordAttribute, "texCoord");
    emscripten_glBindAttribLocation(program, colourAttribute, "colour");
    emscripten_glLinkProgram(program);
    GLint linked = 0;
    emscripten_glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked && contextLost())
        return false;
    if (!linked) {
        char log[1024] = "";
        emscripten_glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glFailed("cannot link the WebGL program", log);
    }
    gl.program = program;
    gl.transformAt = emscripten_glGetUniformLocation(program, "transform");
    gl.texturingAt = emscripten_glGetUniformLocation(program, "texturing");
    gl.clampAt = emscripten_glGetUniformLocation(program, "clampBorder");
    gl.sizeAt = emscripten_glGetUniformLocation(program, "textureSize");
    gl.samplerAt = emscripten_glGetUniformLocation(program, "picture");
    emscripten_glUseProgram(program);
    emscripten_glUniform1i(gl.samplerAt, 0);
    emscripten_glGenBuffers(3, gl.buffers);
    return true;
}

void uploadTexture(const TextureState &texture)
{
    for (const auto &[name, value] : texture.parameters)
        emscripten_glTexParameteri(GL_TEXTURE_2D, name, value);
    if (texture.hasImage)
        emscripten_glTexImage2D(GL_TEXTURE_2D, 0, texture.internalFormat, texture.width,
                                texture.height, 0, texture.format, texture.type,
                                texture.pixels.empty() ? nullptr : texture.pixels.data());
}

} // namespace

void startWebGl()
{
    gl = GlState();
    if (!buildProgram())
        glFailed("cannot build the WebGL program", "the WebGL context is lost");
    gl.ready = true;
}

bool restoreWebGl()
{
    gl.ready = false;
    if (!buildProgram())
        return false;
    for (auto &[name, texture] : gl.textures) {
        if (name == 0)
            continue;
        emscripten_glGenTextures(1, &texture.webName);
        emscripten_glBindTexture(GL_TEXTURE_2D, texture.webName);
        uploadTexture(texture);
    }
    emscripten_glBindTexture(GL_TEXTURE_2D, gl.textures[gl.boundTexture].webName);
    for (const auto &[capability, enabled] : gl.capabilities)
        (enabled ? emscripten_glEnable : emscripten_glDisable)(capability);
    emscripten_glBlendFunc(gl.blendSource, gl.blendDestination);
    if (gl.viewportSet)
        emscripten_glViewport(gl.viewport[0], gl.viewport[1], gl.viewport[2], gl.viewport[3]);
    gl.ready = !contextLost();
    return gl.ready;
}

extern "C" {

void glMatrixMode(GLenum mode) { gl.projectionMode = mode == GL_PROJECTION; }

void glLoadIdentity() { currentMatrix() = identity; }

void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    float *m = currentMatrix().m;
    for (int i = 0; i < 4; i++) {
        m[i] *= x;
        m[4 + i] *= y;
        m[8 + i] *= z;
    }
}

// The rotation of angle degrees about (x, y, z), in float, as OpenGL's reference
// implementation builds it.
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f)
        return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * float(M_PI / 180.0);
    const float s = std::sin(radians), c = std::cos(radians), oneC = 1.0f - c;
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s;
    Matrix rotation = identity;
    float *r = rotation.m;
    r[0] = (oneC * xx) + c;
    r[4] = (oneC * xy) - zs;
    r[8] = (oneC * zx) + ys;
    r[1] = (oneC * xy) + zs;
    r[5] = (oneC * yy) + c;
    r[9] = (oneC * yz) - xs;
    r[2] = (oneC * zx) - ys;
    r[6] = (oneC * yz) + xs;
    r[10] = (oneC * zz) + c;
    currentMatrix() = multiply(currentMatrix(), rotation);
}

// Built in double and multiplied in as floats, as GLU's own does through glMultMatrixd.
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)
{
    const double radians = fovy / 2 * M_PI / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    if (deltaZ == 0 || sine == 0 || aspect == 0)
        return;
    const double cotangent = std::cos(radians) / sine;
    Matrix perspective = identity;
    float *p = perspective.m;
    p[0] = float(cotangent / aspect);
    p[5] = float(cotangent);
    p[10] = float(-(zFar + zNear) / deltaZ);
    p[11] = -1.0f;
    p[14] = float(-2 * zNear * zFar / deltaZ);
    p[15] = 0.0f;
    currentMatrix() = multiply(currentMatrix(), perspective);
}

void glEnable(GLenum cap)
{
    if (cap == GL_TEXTURE_2D) {
        gl.texturing = true;
        return;
    }
    gl.capabilities[cap] = true;
    emscripten_glEnable(cap);
}

void glDisable(GLenum cap)
{
    if (cap == GL_TEXTURE_2D) {
        gl.texturing = false;
        return;
    }
    gl.capabilities[cap] = false;
    emscripten_glDisable(cap);
}

// Smooth shading is what the shader does; flat shading is never asked for.
void glShadeModel(GLenum) {}

void glBlendFunc(GLenum source, GLenum destination)
{
    gl.blendSource = source;
    gl.blendDestination = destination;
    emscripten_glBlendFunc(source, destination);
}

void glClear(GLbitfield mask) { emscripten_glClear(mask); }

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    gl.viewport[0] = x;
    gl.viewport[1] = y;
    gl.viewport[2] = width;
    gl.viewport[3] = height;
    gl.viewportSet = true;
    emscripten_glViewport(x, y, width, height);
}

// The demo's names are this layer's own, so that they outlive a lost context.
void glGenTextures(GLsizei n, GLuint *names)
{
    for (GLsizei i = 0; i < n; i++) {
        names[i] = gl.nextTexture++;
        emscripten_glGenTextures(1, &gl.textures[names[i]].webName);
    }
}

void glBindTexture(GLenum target, GLuint name)
{
    gl.boundTexture = name;
    emscripten_glBindTexture(target, gl.textures[name].webName);
}

void glTexParameteri(GLenum target, GLenum name, GLint value)
{
    TextureState &texture = gl.textures[gl.boundTexture];
    if (name == GL_TEXTURE_WRAP_S || name == GL_TEXTURE_WRAP_T) {
        const bool clamp = value == GL_CLAMP;
        (name == GL_TEXTURE_WRAP_S ? texture.clampS : texture.clampT) = clamp;
        if (clamp)
            value = GL_CLAMP_TO_EDGE;
    }
    texture.parameters[name] = value;
    emscripten_glTexParameteri(target, name, value);
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid *pixels)
{
    if (level != 0 || type != GL_UNSIGNED_BYTE)
        glFailed("glTexImage2D", "only level 0 of unsigned bytes is kept for a lost context");
    int bytesPerPixel = 0;
    for (const PixelFormat &known : pixelFormats)
        if (known.format == format)
            bytesPerPixel = known.bytes;
    if (bytesPerPixel == 0)
        glFailed("glTexImage2D", "a pixel format WebGL 1 does not take");
    TextureState &texture = gl.textures[gl.boundTexture];
    texture.width = width;
    texture.height = height;
    texture.hasImage = true;
    texture.internalFormat = internalFormat;
    texture.format = format;
    texture.type = type;
    // Rows of the default unpack alignment, 4 bytes; the last row unpadded, as GL reads it.
    const size_t row = (size_t(width) * size_t(bytesPerPixel) + 3) / 4 * 4;
    const size_t size =
        height > 0 ? row * size_t(height - 1) + size_t(width) * size_t(bytesPerPixel) : 0;
    const unsigned char *bytes = static_cast<const unsigned char *>(pixels);
    texture.pixels.assign(bytes, bytes == nullptr ? bytes : bytes + size);
    emscripten_glTexImage2D(target, level, internalFormat, width, height, border, format, type,
                            pixels);
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    gl.colour[0] = red;
    gl.colour[1] = green;
    gl.colour[2] = blue;
    gl.colour[3] = alpha;
    gl.attributesSet = true;
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue) { glColor4f(red, green, blue, 1.0f); }

void glTexCoord2f(GLfloat s, GLfloat t)
{
    gl.texCoord[0] = s;
    gl.texCoord[1] = t;
    gl.attributesSet = true;
}

void glBegin(GLenum mode)
{
    Drawing &d = gl.drawing;
    d.mode = mode;
    d.count = 0;
    d.positions.clear();
    d.texCoords.clear();
    d.colours.clear();
    d.texVaries = d.colourVaries = false;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    Drawing &d = gl.drawing;
    if (d.count == 0) {
        d.firstTex[0] = gl.texCoord[0];
        d.firstTex[1] = gl.texCoord[1];
        for (int k = 0; k < 4; k++)
            d.firstColour[k] = gl.colour[k];
    }
    // Only a vertex after a glColor or glTexCoord can differ from the first.
    const bool compare = gl.attributesSet && d.count > 0;
    gl.attributesSet = false;
    if (compare && !d.texVaries &&
        (gl.texCoord[0] != d.firstTex[0] || gl.texCoord[1] != d.firstTex[1])) {
        d.texVaries = true;
        for (int i = 0; i < d.count; i++)
            d.texCoords.insert(d.texCoords.end(), d.firstTex, d.firstTex + 2);
    }
    if (compare && !d.colourVaries &&
        (gl.colour[0] != d.firstColour[0] || gl.colour[1] != d.firstColour[1] ||
         gl.colour[2] != d.firstColour[2] || gl.colour[3] != d.firstColour[3])) {
        d.colourVaries = true;
        for (int i = 0; i < d.count; i++)
            d.colours.insert(d.colours.end(), d.firstColour, d.firstColour + 4);
    }
    d.positions.push_back(x);
    d.positions.push_back(y);
    d.positions.push_back(z);
    if (d.texVaries)
        d.texCoords.insert(d.texCoords.end(), gl.texCoord, gl.texCoord + 2);
    if (d.colourVaries)
        d.colours.insert(d.colours.end(), gl.colour, gl.colour + 4);
    d.count++;
}

void glEnd()
{
    if (gl.ready)
        drawGathered();
}

} // extern "C"

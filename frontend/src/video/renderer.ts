// Drawing decoded pictures with WebGL2: one triangle that covers the view, made from the vertex
// index alone, sampling the picture uploaded as one texture. A lost context pauses drawing until it
// is restored, when the set-up runs again.

/** Draws pictures on one canvas. */
export interface Renderer {
  /** Uploads `picture` as the texture's RGBA image and draws it. */
  draw(picture: VideoFrame): void;
  /** Uploads `w`×`h` RGBA bytes, top row first, as the texture's image and draws it. */
  drawPixels(pixels: Uint8ClampedArray<ArrayBuffer>, w: number, h: number): void;
  /** Removes the context handlers and frees what the renderer made (unless the context is lost). */
  release(): void;
}

const VERTEX = `#version 300 es
out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  uv = vec2((corner.x + 1.0) * 0.5, 1.0 - (corner.y + 1.0) * 0.5);
  gl_Position = vec4(corner, 0.0, 1.0);
}`;

const FRAGMENT = `#version 300 es
precision mediump float;
in vec2 uv;
uniform sampler2D picture;
out vec4 colour;
void main() {
  colour = texture(picture, uv);
}`;

/** A WebGL2 renderer on `canvas`, or null when the canvas gives no usable WebGL2 context or program. */
export function createWebGl2Renderer(canvas: HTMLCanvasElement): Renderer | null {
  const gl = canvas.getContext("webgl2", { alpha: false, antialias: false, depth: false, stencil: false });
  if (!gl || gl.isContextLost()) return null;
  let program: WebGLProgram | null = null;
  let texture: WebGLTexture | null = null;
  // The size of the texture's image when it came from bytes; 0 × 0 when it must be made anew.
  let stored = { w: 0, h: 0 };

  const setUp = (): boolean => {
    program = link(gl);
    if (!program) return false;
    texture = gl.createTexture();
    stored = { w: 0, h: 0 };
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.useProgram(program);
    return true;
  };
  const lost = (e: Event) => {
    e.preventDefault();
    texture = null;
    program = null;
  };
  const restored = () => void setUp();

  if (!setUp()) return null;
  canvas.addEventListener("webglcontextlost", lost);
  canvas.addEventListener("webglcontextrestored", restored);

  const paint = () => {
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  };

  return {
    draw(picture) {
      if (!texture || gl.isContextLost()) return;
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, picture);
      stored = { w: 0, h: 0 };
      paint();
    },
    drawPixels(pixels, w, h) {
      if (!texture || gl.isContextLost()) return;
      gl.bindTexture(gl.TEXTURE_2D, texture);
      // Same size as the image already there: written over it in place, without a new allocation.
      if (stored.w === w && stored.h === h) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      else gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      stored = { w, h };
      paint();
    },
    release() {
      canvas.removeEventListener("webglcontextlost", lost);
      canvas.removeEventListener("webglcontextrestored", restored);
      if (gl.isContextLost()) return;
      if (texture) gl.deleteTexture(texture);
      if (program) gl.deleteProgram(program);
      texture = null;
      program = null;
    },
  };
}

function compile(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  return shader;
}

function link(gl: WebGL2RenderingContext): WebGLProgram | null {
  const program = gl.createProgram();
  const vs = compile(gl, gl.VERTEX_SHADER, VERTEX);
  const fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
  if (!program || !vs || !fs) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn("video: WebGL2 program", gl.getProgramInfoLog(program));
    gl.deleteProgram(program);
    return null;
  }
  return program;
}

#!/usr/bin/env python3
"""Writes a whisper model in ggml's file format, for tests that run whisper-cli.

By default the model is tiny and English-only, with the real vocabulary of whisper's English
tokenizer (GPT-2's byte-level BPE, read from an encoder.json) and small random weights, so it
recognises nothing. Left random it would decode up to the token limit, which takes minutes; so its
decoder is shaped to end every segment at once: the final layer norm's weight is zero and its bias
is the end-of-text token's embedding, which makes the output of every step that embedding, whose
logits end-of-text wins by far. On the first step, where whisper forbids end-of-text, the first
timestamp token (embedding half of end-of-text's) wins instead. A transcription is then one empty
segment.

--type writes the weight matrices as whisper.cpp's quantizer does (the convolutions stay F16, the
vectors F32). --shape writes a model of a real whisper's shape (tiny ... large-v3, turbo) whose
weights are zero, left as holes of a sparse file but for the few values that end each segment at
once: a file of gigabytes written in a moment, for what whisper allocates for such a model.

    make-whisper-test-model.py --vocabulary encoder.json --output model.bin [--type q5_0] [--shape large-v3]
"""
import argparse
import json
import math
import random
import struct
import sys

N_TEXT_TOKENS = 50256
N_AUDIO_CTX = 1500  # 30 s of audio: whisper's window
N_TEXT_CTX = 448
N_FFT = 201
GGML_F32, GGML_F16 = 0, 1

# vocabulary, width, heads, encoder layers, decoder layers, mel bands
SHAPES = {
    "test": (51864, 32, 2, 1, 1, 80),
    "tiny": (51865, 384, 6, 4, 4, 80),
    "base": (51865, 512, 8, 6, 6, 80),
    "small": (51865, 768, 12, 12, 12, 80),
    "medium": (51865, 1024, 16, 24, 24, 80),
    "large-v3": (51866, 1280, 20, 32, 32, 128),
    "turbo": (51866, 1280, 20, 32, 4, 128),
}


def f16(x):
    return struct.pack("<e", x)


def q4_0(block):
    big = max(block, key=abs)
    d = big / -8
    q = [min(15, int(x / d + 8.5)) if d else 8 for x in block]
    return f16(d) + bytes(q[j] | q[j + 16] << 4 for j in range(16))


def q4_1(block):
    low, high = min(block), max(block)
    d = (high - low) / 15
    q = [min(15, int((x - low) / d + 0.5)) if d else 0 for x in block]
    return f16(d) + f16(low) + bytes(q[j] | q[j + 16] << 4 for j in range(16))


def fifth_bits(q):
    high = 0
    for j in range(16):
        high |= (q[j] >> 4 & 1) << j | (q[j + 16] >> 4 & 1) << (j + 16)
    return struct.pack("<I", high) + bytes((q[j] & 15) | (q[j + 16] & 15) << 4 for j in range(16))


def q5_0(block):
    big = max(block, key=abs)
    d = big / -16
    return f16(d) + fifth_bits([min(31, int(x / d + 16.5)) if d else 16 for x in block])


def q5_1(block):
    low, high = min(block), max(block)
    d = (high - low) / 31
    return f16(d) + f16(low) + fifth_bits([min(31, int((x - low) / d + 0.5)) if d else 0 for x in block])


def q8_0(block):
    d = max(abs(x) for x in block) / 127
    return f16(d) + bytes((round(x / d) if d else 0) & 0xFF for x in block)


# file type (with the quantizer's version 2 in its thousands), tensor type, bytes of a block of 32, encoder
TYPES = {
    "f16": (1, GGML_F16, None, None),
    "q4_0": (2002, 2, 18, q4_0),
    "q4_1": (2003, 3, 20, q4_1),
    "q5_0": (2008, 6, 22, q5_0),
    "q5_1": (2009, 7, 24, q5_1),
    "q8_0": (2007, 8, 34, q8_0),
}


def byte_decoder():
    """GPT-2's map from the printable characters of encoder.json back to the bytes they stand for."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + \
        list(range(ord("®"), ord("ÿ") + 1))
    chars = printable[:]
    extra = 0
    for b in range(256):
        if b not in printable:
            printable.append(b)
            chars.append(256 + extra)
            extra += 1
    return {chr(c): b for b, c in zip(printable, chars)}


def text_tokens(vocabulary_path):
    with open(vocabulary_path, encoding="utf-8") as f:
        encoder = json.load(f)
    decode = byte_decoder()
    tokens = [None] * N_TEXT_TOKENS
    for text, rank in encoder.items():
        if 0 <= rank < N_TEXT_TOKENS:
            tokens[rank] = bytes(decode[c] for c in text)
    missing = [rank for rank, token in enumerate(tokens) if token is None]
    if missing:
        sys.exit(f"{vocabulary_path}: no token for ranks {missing[:5]}...")
    return tokens


class Writer:
    def __init__(self, out, rng, matrix, sparse):
        self.out = out
        self.rng = rng
        self.matrix = matrix  # the weight matrices' type: a key of TYPES
        self.sparse = sparse

    def ints(self, *values):
        self.out.write(struct.pack(f"<{len(values)}i", *values))

    def tensor(self, name, shape, values=None, kind="f32", scale=0.05, rows=None):
        """One tensor: shape in ggml's order (fastest dimension first); kind f32, conv (F16) or
        matrix (the model's type). Its values are random, or given, or zero but for `rows` (by
        index) in a sparse model."""
        count = math.prod(shape)
        _, matrix_type, block_bytes, quantize = TYPES[self.matrix]
        quantized = kind == "matrix" and quantize is not None
        tensor_type = GGML_F32 if kind == "f32" else matrix_type if kind == "matrix" else GGML_F16
        encoded = name.encode()
        self.ints(len(shape), len(encoded), tensor_type, *shape)
        self.out.write(encoded)
        width = shape[0]
        row_bytes = width // 32 * block_bytes if quantized else width * (4 if tensor_type == GGML_F32 else 2)

        def encode(row):
            if quantized:
                return b"".join(quantize(row[i:i + 32]) for i in range(0, len(row), 32))
            return struct.pack(f"<{len(row)}{'f' if tensor_type == GGML_F32 else 'e'}", *row)

        if self.sparse and values is None:
            start = self.out.tell()
            for index, row in sorted((rows or {}).items()):
                self.out.seek(start + index * row_bytes)
                self.out.write(encode(row))
            self.out.seek(start + count // width * row_bytes)
            return
        if values is None:
            values = [(self.rng.random() - 0.5) * 2 * scale for _ in range(count)]
        assert len(values) == count, name
        for i in range(0, count, width):
            self.out.write(encode(values[i:i + width]))


def attention(w, prefix, s, with_ln=True):
    if with_ln:
        w.tensor(prefix + "_ln.weight", [s], [1.0] * s)
        w.tensor(prefix + "_ln.bias", [s], [0.0] * s)
    for part in ("query", "key", "value", "out"):
        w.tensor(f"{prefix}.{part}.weight", [s, s], kind="matrix")
        if part != "key":
            w.tensor(f"{prefix}.{part}.bias", [s])


def block(w, prefix, s, cross):
    attention(w, prefix + ".attn", s)
    if cross:
        attention(w, prefix + ".cross_attn", s)
    w.tensor(prefix + ".mlp_ln.weight", [s], [1.0] * s)
    w.tensor(prefix + ".mlp_ln.bias", [s], [0.0] * s)
    w.tensor(prefix + ".mlp.0.weight", [s, 4 * s], kind="matrix")
    w.tensor(prefix + ".mlp.0.bias", [4 * s])
    w.tensor(prefix + ".mlp.2.weight", [4 * s, s], kind="matrix")
    w.tensor(prefix + ".mlp.2.bias", [s])


def write_model(out, tokens, seed, shape, matrix, sparse):
    vocabulary, s, heads, audio_layers, text_layers, mels = SHAPES[shape]
    multilingual = vocabulary >= 51865
    token_eot = N_TEXT_TOKENS + (1 if multilingual else 0)
    token_beg = 50363 + (vocabulary - 51765 - 1 - 98 if multilingual else 0)  # the first timestamp token
    rng = random.Random(seed)
    w = Writer(out, rng, matrix, sparse)
    w.ints(0x67676D6C)  # "ggml"
    w.ints(vocabulary, N_AUDIO_CTX, s, heads, audio_layers, N_TEXT_CTX, s, heads, text_layers, mels, TYPES[matrix][0])
    w.ints(mels, N_FFT)
    out.write(struct.pack(f"<{mels * N_FFT}f", *(rng.random() * 0.01 for _ in range(mels * N_FFT))))
    w.ints(len(tokens))
    for token in tokens:
        w.ints(len(token))
        out.write(token)

    w.tensor("encoder.positional_embedding", [s, N_AUDIO_CTX])
    w.tensor("encoder.conv1.weight", [3, mels, s], kind="conv")
    w.tensor("encoder.conv1.bias", [1, s])
    w.tensor("encoder.conv2.weight", [3, s, s], kind="conv")
    w.tensor("encoder.conv2.bias", [1, s])
    w.tensor("encoder.ln_post.weight", [s], [1.0] * s)
    w.tensor("encoder.ln_post.bias", [s], [0.0] * s)
    for i in range(audio_layers):
        block(w, f"encoder.blocks.{i}", s, cross=False)

    # End-of-text's embedding is a vector of unit components; the first timestamp's is half of it;
    # every other token's is small and random (zero in a sparse model), so its logit stays far
    # below both.
    end = [rng.choice((-1.0, 1.0)) for _ in range(s)]
    half = [x / 2 for x in end]
    w.tensor("decoder.positional_embedding", [s, N_TEXT_CTX])
    if sparse:
        w.tensor("decoder.token_embedding.weight", [s, vocabulary], kind="matrix", rows={token_eot: end, token_beg: half})
    else:
        embedding = [(rng.random() - 0.5) * 0.1 for _ in range(s * vocabulary)]
        embedding[token_eot * s:(token_eot + 1) * s] = end
        embedding[token_beg * s:(token_beg + 1) * s] = half
        w.tensor("decoder.token_embedding.weight", [s, vocabulary], embedding, kind="matrix")
    w.tensor("decoder.ln.weight", [s], [0.0] * s)
    w.tensor("decoder.ln.bias", [s], end)
    for i in range(text_layers):
        block(w, f"decoder.blocks.{i}", s, cross=True)
    out.truncate()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vocabulary", required=True, help="GPT-2's encoder.json")
    parser.add_argument("--output", required=True, help="the model file to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--type", choices=sorted(TYPES), default="f16", help="the weight matrices' type")
    parser.add_argument("--shape", choices=sorted(SHAPES), default="test",
                        help="a real whisper's shape, its weights zero in a sparse file")
    args = parser.parse_args()
    tokens = text_tokens(args.vocabulary)
    with open(args.output, "wb") as out:
        write_model(out, tokens, args.seed, args.shape, args.type, sparse=args.shape != "test")


if __name__ == "__main__":
    main()

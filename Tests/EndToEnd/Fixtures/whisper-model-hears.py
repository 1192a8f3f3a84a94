#!/usr/bin/env python3
"""Makes a whisper test model hear one chosen text in any audio.

It takes a model written by make-whisper-test-model.py, whose decoder gives end-of-text's embedding
at every step (so end-of-text wins every step where it is allowed, and the first timestamp, with half
that embedding, wins the first step, where whisper forbids end-of-text). One vocabulary slot gets the
chosen text as its bytes and three quarters of end-of-text's embedding: the slot then beats the
timestamp on the first step and loses to end-of-text on every later one, so every transcription is
that text, in any script and of any length.

    whisper-model-hears.py --model model.bin --text TEXT --output hearing.bin
"""
import argparse
import struct

TOKEN_EOT = 50256
SLOT = 50000  # an ordinary text token, far from the special ones
GGML_F32, GGML_F16 = 0, 1


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def ints(self, n):
        values = struct.unpack_from(f"<{n}i", self.data, self.at)
        self.at += 4 * n
        return values

    def skip(self, n):
        self.at += n


def rewrite(data, text):
    r = Reader(data)
    r.ints(1)  # magic
    n_vocab, _, _, _, _, _, n_state = r.ints(11)[:7]
    n_mels, n_fft = r.ints(2)
    r.skip(4 * n_mels * n_fft)
    (count,) = r.ints(1)
    tokens_start = r.at
    tokens = []
    for _ in range(count):
        (length,) = r.ints(1)
        tokens.append(data[r.at:r.at + length])
        r.skip(length)
    tokens_end = r.at
    tokens[SLOT] = text.encode()
    vocabulary = b"".join(struct.pack("<i", len(t)) + t for t in tokens)
    out = bytearray(data[:tokens_start] + vocabulary + data[tokens_end:])
    shift = len(vocabulary) - (tokens_end - tokens_start)  # how far the tensors moved

    while r.at < len(data):
        n_dims, name_length, kind = r.ints(3)
        dims = r.ints(n_dims)
        name = data[r.at:r.at + name_length].decode()
        r.skip(name_length)
        size = 2 if kind == GGML_F16 else 4
        elements = 1
        for d in dims:
            elements *= d
        start = r.at
        r.skip(size * elements)
        if name == "decoder.token_embedding.weight":
            assert kind == GGML_F16 and dims[0] == n_state and dims[1] == n_vocab, dims
            offset = start + shift
            end = struct.unpack_from(f"<{n_state}e", data, start + 2 * TOKEN_EOT * n_state)
            out[offset + 2 * SLOT * n_state:offset + 2 * (SLOT + 1) * n_state] = struct.pack(
                f"<{n_state}e", *(0.75 * x for x in end))
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", required=True, help="a model of make-whisper-test-model.py")
    parser.add_argument("--text", required=True, help="what every transcription gives")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    with open(args.model, "rb") as f:
        data = f.read()
    with open(args.output, "wb") as f:
        f.write(rewrite(data, args.text))


if __name__ == "__main__":
    main()

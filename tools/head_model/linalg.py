"""Small dense linear algebra for the generator."""


def solve(a, b):
    """x with a x = b, by Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [list(row) + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def left_inverse_rows(patterns):
    """Rows W with W P^T = I for the patterns P (one pattern a row): W = (P P^T)^-1 P."""
    r = len(patterns)
    gram = [[dot(p, q) for q in patterns] for p in patterns]
    columns = [solve(gram, [1.0 if i == k else 0.0 for i in range(r)]) for k in range(r)]
    inverse = [[columns[k][i] for k in range(r)] for i in range(r)]
    n = len(patterns[0])
    return [[sum(inverse[i][k] * patterns[k][j] for k in range(r)) for j in range(n)] for i in range(r)]
